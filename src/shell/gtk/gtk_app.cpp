#include "shell/gtk_app.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <spawn.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "shell/display_backend.h"
#include "shell/error.h"
#include "shell/glib_ptr.h"
#include "shell/json_text.h"
#include "shell/main_loop.h"
#include "shell/monitors.h"
#include "shell/pages_at_exit.h"
#include "shell/paths.h"
#include "shell/permissions.h"
#include "shell/window_icon.h"

namespace shell {
namespace {

// How long a waiting page load waits at most for the word that the first page has
// started: a first page that never gets there must not keep the others unloaded.
constexpr guint kDeferredLoadPatienceMs = 3000;

// How deep a request's JSON may nest: the pages' deepest (a dialog's filters) is
// four levels.
constexpr std::size_t kMaxRequestDepth = 64;

// Threads of WorkLane::Transfers: transfers beyond them wait their turn, and the
// shared pool's threads stay free for everything else.
constexpr unsigned kTransferThreads = 2;

// How long running work may take to end once the program is leaving.
constexpr auto kWorkerPatienceAtExit = std::chrono::milliseconds(500);

// The X server went away (a logout, a server that ended). GDK's own handler ends the
// process at once with code 1; like SIGTERM, the loss of the display runs the exit
// notices and ends with 0. Xlib calls the exit handler right after this one returns.
int on_display_io_error(Display*) { return 0; }

void on_display_lost(Display*, void* app) { static_cast<GtkApp*>(app)->end_after_display_loss(); }

// "1.2.3" → {1, 2, 3}; parts that are missing or not numbers count as 0.
std::array<guint64, 3> version_parts(const std::string& version) {
  std::array<guint64, 3> parts{};
  std::size_t at = 0;
  for (auto& part : parts) {
    if (at >= version.size()) break;
    auto dot = version.find('.', at);
    part = std::strtoull(version.substr(at, dot - at).c_str(), nullptr, 10);
    at = dot == std::string::npos ? version.size() : dot + 1;
  }
  return parts;
}

}  // namespace

// ---- builder ----------------------------------------------------------------------

Builder& Builder::facility(std::unique_ptr<Facility> facility) {
  facilities_.push_back(std::move(facility));
  return *this;
}

Builder& Builder::on_window_event(WindowEventHook hook) {
  window_event_ = std::move(hook);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

int Builder::run(ShellConfig config, LaunchOptions options) {
  const StartupTrace trace = options.trace;
  int code = 0;
  {
    GtkApp app(std::move(config), std::move(options), std::move(facilities_), std::move(app_commands_),
               std::move(window_event_), std::move(setup_));
    code = app.run();
  }
  trace.mark("exit: torn down");
  return code;
}

// ---- app --------------------------------------------------------------------------

GtkApp::GtkApp(ShellConfig config, LaunchOptions launch, std::vector<std::unique_ptr<Facility>> facilities,
               CommandRegistry app_commands, WindowEventHook window_event, SetupHook setup)
    : config_(std::move(config)),
      bridge_(BridgeNames::for_scheme(config_.scheme)),
      launch_(std::move(launch)),
      facilities_(std::move(facilities)),
      app_commands_(std::move(app_commands)),
      window_event_(std::move(window_event)),
      setup_(std::move(setup)) {
  // Resolved now: once an update has been renamed over our file, /proc/self/exe
  // names the old, deleted one, and a restart must start the new one.
  std::error_code ec;
  executable_ = std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

GtkApp::~GtkApp() {
  monitor_watch_.reset();
  if (refit_source_) g_source_remove(refit_source_);
  if (held_sweep_source_) g_source_remove(held_sweep_source_);
  if (deferred_load_timer_) g_source_remove(deferred_load_timer_);
  if (fence_source_) g_source_remove(fence_source_);
  // Before the windows: answers that their going would bring find nothing to touch.
  pages_at_exit_.reset();
  workers_.reset();
  transfers_.reset();
  reader_.reset();
  windows_.clear();
}

int GtkApp::run() {
  // The engine has no other switch for it; the web processes inherit it. Set
  // before any thread of ours could read the environment, and never over a
  // choice made outside.
  if (config_.web_engine.cpu_painting) setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
  g_set_prgname(config_.name.c_str());
  g_set_application_name(config_.display_name.c_str());
  const StartupTrace& trace = launch_.trace;
  // Facilities first, in their order: a second instance ends here, before any window.
  for (auto& facility : facilities_) {
    facility->setup(*this, facility_commands_);
    trace.mark("facility set up: " + std::string(facility->name()));
  }
  choose_display_backend();
  if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("cannot open the display");
  trace.mark("gtk initialised");
  if (GdkDisplay* display = gdk_display_get_default(); display && GDK_IS_X11_DISPLAY(display)) {
    XSetIOErrorHandler(on_display_io_error);
    XSetIOErrorExitHandler(GDK_DISPLAY_XDISPLAY(display), on_display_lost, this);
  }
  if (config_.icon) {
    if (auto pixbuf = pixbuf_from_icon(*config_.icon)) gtk_window_set_default_icon(pixbuf.get());
  }
  monitor_watch_ = std::make_unique<MonitorWatch>([this] { refit_windows_soon(); });
  create_web_context();
  trace.mark("web context created");
  register_core_commands(*this, facility_commands_);
  post([this] { first_turn(); });
  trace.mark("main loop entered");
  gtk_main();
  trace.mark("exit: main loop left");
  // GLib's handlers for SIGTERM and SIGINT only ever wake the loop, which has
  // ended: from here a termination signal ends the process, whatever the exit
  // path waits for.
  for (int sig : {SIGTERM, SIGINT}) std::signal(sig, SIG_DFL);
  for (auto& facility : facilities_) facility->exit_notice(*this);
  trace.mark("exit: facilities told");
  // Work still running on the workers (a WebDAV transfer, say) answers a page
  // that is gone: it gets a moment to finish and is then abandoned with the process.
  for (WorkerPool* pool : {workers_.get(), transfers_.get(), reader_.get()}) {
    if (pool && !pool->stop_within(kWorkerPatienceAtExit)) {
      std::fflush(nullptr);
      std::_Exit(exit_code_);
    }
  }
  workers_.reset();
  transfers_.reset();
  reader_.reset();
  trace.mark("exit: workers stopped");
  return exit_code_;
}

void GtkApp::create_web_context() {
  const std::string& id = config_.identifier;
  const auto data = web_data_dir(id);
  // The web view's storage lives in the data folder. One that cannot be written must
  // not stop the start: the pages then keep their storage in memory for this run, and
  // the page shows the database's failure, which names the reason.
  bool stored = true;
  try {
    ensure_writable_dir(data);
  } catch (const std::exception&) {
    stored = false;
  }
  // The cache holds nothing the pages keep: a cache folder that cannot be written (a
  // read-only ~/.cache) moves into the data folder, and the storage stays where it is.
  auto cache = web_cache_dir(id);
  if (stored) {
    try {
      ensure_writable_dir(cache);
    } catch (const std::exception&) {
      cache = data / "cache";
    }
  }
  GObjectPtr<WebKitWebsiteDataManager> manager(
      stored ? webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                               cache.c_str(), nullptr)
             : webkit_website_data_manager_new_ephemeral());
  const WebEngineOptions& engine = config_.web_engine;
  GlibPtr<WebKitMemoryPressureSettings, webkit_memory_pressure_settings_free> pressure;
  if (engine.memory_limit_mib > 0) {
    pressure.reset(webkit_memory_pressure_settings_new());
    webkit_memory_pressure_settings_set_memory_limit(pressure.get(), engine.memory_limit_mib);
    webkit_memory_pressure_settings_set_conservative_threshold(pressure.get(), engine.conservative_share);
    webkit_memory_pressure_settings_set_strict_threshold(pressure.get(), engine.strict_share);
    webkit_memory_pressure_settings_set_poll_interval(pressure.get(), engine.poll_interval_s);
    // Read when the network process starts, which is after this.
    webkit_website_data_manager_set_memory_pressure_settings(pressure.get());
  }
  web_context_.reset(WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager.get(),
                                                     "memory-pressure-settings", pressure.get(), nullptr)));
  webkit_web_context_set_cache_model(web_context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_asset_scheme(web_context_.get(), *this);
  if (launch_.automation) {
    webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
    g_signal_connect(web_context_.get(), "automation-started", G_CALLBACK(on_automation_started), this);
  }
}

void GtkApp::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  GlibPtr<WebKitApplicationInfo, webkit_application_info_unref> info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), app->config_.name.c_str());
  const auto [major, minor, patch] = version_parts(app->config_.version);
  webkit_application_info_set_version(info.get(), major, minor, patch);
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

WebKitWebView* GtkApp::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  // The session drives the existing main window; it never opens windows of its own.
  if (app->automation_view_handed_out_) return nullptr;
  auto* main = dynamic_cast<GtkShellWindow*>(app->window("main"));
  if (!main) return nullptr;
  app->automation_view_handed_out_ = true;
  return main->web_view();
}

void GtkApp::first_turn() {
  launch_.trace.mark("first loop turn");
  for (const auto& options : config_.windows) create_window(options);
  for (auto& facility : facilities_) facility->windows_ready(*this);
  launch_.trace.mark("windows ready");
  // While the pages' web process starts, this thread has nothing else to do.
  ThemePreference::prepare();
  if (!setup_) return;
  try {
    setup_(*this);
    launch_.trace.mark("setup hook done");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "failed to setup app: error encountered during setup hook: %s\n", e.what());
    exit(kStartFailedExitCode);
  }
}

Window* GtkApp::window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::vector<Window*> GtkApp::windows() {
  std::vector<Window*> list;
  for (auto& [label, w] : windows_) list.push_back(w.get());
  return list;
}

Window& GtkApp::create_window(const WindowOptions& options) {
  if (options.label.empty() || windows_.count(options.label)) {
    throw CommandError("a window with the label `" + options.label + "` already exists");
  }
  auto window = std::make_unique<GtkShellWindow>(*this, options, web_context_.get());
  GtkShellWindow& ref = *window;
  windows_.emplace(options.label, std::move(window));
  for (auto& facility : facilities_) facility->window_created(*this, ref);
  launch_.trace.mark("window created: " + options.label);
  if (options.visible) {
    ref.show();
    if (options.focus) ref.set_focus();
  }
  return ref;
}

void GtkApp::window_destroyed(GtkShellWindow& window) {
  std::string label = window.label();
  events_.window_gone(label);
  held_requests_->drop_window(label);
  held_replies_->drop_window(label);
  // Free the object on the next turn: we are inside one of its signal handlers.
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  std::shared_ptr<GtkShellWindow> dying(std::move(it->second));
  windows_.erase(it);
  post([dying] {});
}

std::vector<Monitor> GtkApp::available_monitors() const { return all_monitors(); }
std::optional<Monitor> GtkApp::primary_monitor() const { return primary_monitor_of_display(); }

// ---- events -----------------------------------------------------------------------

void GtkApp::deliver(GtkShellWindow& window, std::string_view event, const Json& payload) {
  window.evaluate(delivery_script(bridge_.global, event, payload));
}

void GtkApp::emit(std::string_view event, const Json& payload) {
  for (auto& [label, w] : windows_) {
    if (events_.route(label, std::string(event), payload)) deliver(*w, event, payload);
  }
}

bool GtkApp::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return false;
  if (events_.route(it->first, std::string(event), payload)) deliver(*it->second, event, payload);
  return true;
}

ListenerId GtkApp::listen(std::string event, std::function<void(const Json&)> handler) {
  ListenerId id = next_listener_++;
  native_listeners_.emplace(id, std::make_pair(std::move(event), std::move(handler)));
  return id;
}

void GtkApp::unlisten(ListenerId id) { native_listeners_.erase(id); }

void GtkApp::notify_native(const std::string& event, const Json& payload) {
  std::vector<std::function<void(const Json&)>> handlers;
  for (auto& [id, entry] : native_listeners_) {
    if (entry.first == event) handlers.push_back(entry.second);
  }
  for (auto& h : handlers) h(payload);
}

void GtkApp::page_listen(const std::string& label, const std::string& event, std::int64_t handler) {
  auto ready = events_.listen(label, event, handler);
  if (ready.empty()) return;
  // After the listen call's answer, so the page's listener is surely in place.
  post([this, label, ready = std::move(ready)] {
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    for (const auto& e : ready) deliver(*it->second, e.event, e.payload);
  });
}

void GtkApp::page_unlisten(const std::string& label, const std::string& event, std::int64_t handler) {
  events_.unlisten(label, event, handler);
}

void GtkApp::page_emit(const std::optional<std::string>& target, const std::string& event, const Json& payload) {
  if (target) emit_to(*target, event, payload);
  else emit(event, payload);
  notify_native(event, payload);
}

void GtkApp::page_loaded(GtkShellWindow& window) {
  events_.page_loaded(window.label());
  // What the page before left with the channel is for nobody now.
  held_requests_->drop_window(window.label());
  held_replies_->drop_window(window.label());
  WindowEvent event{WindowEventKind::PageLoaded};
  window_event(window, event);
}

void GtkApp::defer_page_load(const std::string& label) {
  deferred_loads_.push_back(label);
  if (deferred_load_timer_) return;
  deferred_load_timer_ = g_timeout_add(
      kDeferredLoadPatienceMs,
      [](gpointer self) {
        auto* app = static_cast<GtkApp*>(self);
        app->deferred_load_timer_ = 0;
        app->start_deferred_loads();
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkApp::load_waiting_pages() {
  // After the current turn: the request that said so gets its answer first.
  if (!deferred_loads_.empty()) post([this] { start_deferred_loads(); });
}

void GtkApp::start_deferred_loads() {
  if (deferred_load_timer_) g_source_remove(deferred_load_timer_);
  deferred_load_timer_ = 0;
  const auto labels = std::move(deferred_loads_);
  deferred_loads_.clear();
  for (const auto& label : labels) {
    if (auto it = windows_.find(label); it != windows_.end()) it->second->load_page();
  }
}

void GtkApp::refit_windows_soon() {
  // One change comes as several signals (the screen's size, then its monitors, then
  // the work area): fitted once, after they all came.
  if (refit_source_) return;
  refit_source_ = g_idle_add(
      [](gpointer self) {
        auto* app = static_cast<GtkApp*>(self);
        app->refit_source_ = 0;
        if (app->quitting()) return G_SOURCE_REMOVE;
        for (auto& [label, w] : app->windows_) {
          if (w->is_visible()) w->fit_to_work_area();
        }
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkApp::window_event(GtkShellWindow& window, WindowEvent& event) {
  if (event.kind == WindowEventKind::CloseRequested) launch_.trace.mark("exit: close asked of " + window.label());
  switch (event.kind) {
    case WindowEventKind::Resized: emit_to(window.label(), "shell://resized", to_json(event.size)); break;
    case WindowEventKind::Moved: emit_to(window.label(), "shell://moved", to_json(event.position)); break;
    case WindowEventKind::Focused: emit_to(window.label(), "shell://focus-changed", true); break;
    case WindowEventKind::Unfocused: emit_to(window.label(), "shell://focus-changed", false); break;
    default: break;
  }
  for (auto& facility : facilities_) facility->window_event(*this, window, event);
  if (window_event_) window_event_(*this, window, event);
}

// ---- requests ---------------------------------------------------------------------

Result<PageRequest> GtkApp::read_request(std::string_view text) {
  // Not JSON as the shell reads it (a lone UTF-16 surrogate has no form in UTF-8),
  // or not such an object: said by its kind, which a page words for its user. Nor
  // JSON nested deeper than any command takes (read_json_within_depth says why).
  Json request;
  const JsonReading reading = read_json_within_depth(text, kMaxRequestDepth, request);
  if (reading == JsonReading::TooDeep) {
    return fail("invalid request: nested deeper than " + std::to_string(kMaxRequestDepth) + " levels",
                ErrorKind::InvalidRequest);
  }
  if (reading != JsonReading::Read || !request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
    return fail("invalid request: expected {\"cmd\": string, \"args\": object}", ErrorKind::InvalidRequest);
  }
  PageRequest read{request["cmd"].get<std::string>(), Json::object()};
  if (auto args = request.find("args"); args != request.end() && !args->is_null()) read.args = std::move(*args);
  return read;
}

void GtkApp::handle_request(GtkShellWindow& window, Result<PageRequest> request, Reply reply, PageOrigin origin) {
  if (!request) {
    reply.error(request.failure());
    return;
  }
  const std::string& cmd = request.value().cmd;
  const Json& args = request.value().args;
  Verdict verdict = check_permission(config_, cmd, window.label(), origin);
  Invocation inv{*this, window.label(), window.page_load()};
  switch (verdict.route) {
    case Route::ForeignOrigin:
    case Route::Refused: reply.error(verdict.refusal); return;
    case Route::Facility:
      if (!facility_commands_.dispatch(inv, cmd, args, reply)) reply.error(unsupported_text(cmd));
      return;
    case Route::Application:
      if (!app_commands_.dispatch(inv, cmd, args, reply)) reply.error(not_found_text(cmd));
      return;
  }
}

// ---- threads and exit -------------------------------------------------------------

void GtkApp::post(std::function<void()> work) {
  // Always queued, never run in place: callers rely on "after the current turn".
  post_to_main_loop(std::move(work));
}

void GtkApp::spawn(std::function<void()> work) {
  // Created on first use, from whichever thread asks first.
  std::call_once(workers_once_, [this] {
    workers_ = std::make_unique<WorkerPool>(std::max(2u, std::thread::hardware_concurrency()));
  });
  if (workers_) workers_->submit(std::move(work));  // none after the exit notices
}

void GtkApp::spawn_on(WorkLane lane, std::function<void()> work) {
  if (lane == WorkLane::Shared) {
    spawn(std::move(work));
    return;
  }
  std::call_once(transfers_once_, [this] { transfers_ = std::make_unique<WorkerPool>(kTransferThreads); });
  if (transfers_) transfers_->submit(std::move(work));
}

void GtkApp::exit_without_pages(int code) {
  exit_code_ = code;
  if (gtk_main_level() == 0) return;
  if (!quitting()) {
    for (auto& facility : facilities_) facility->exit_requested(*this);
    hide_windows();
  }
  leave_loop();
}

void GtkApp::exit(int code) {
  exit_code_ = code;
  if (gtk_main_level() == 0 || loop_left_) return;
  // Asked again while the pages finish: leave at once.
  if (pages_at_exit_) {
    leave_loop();
    return;
  }
  launch_.trace.mark("exit: asked");
  // The user asked to quit: the facilities note the windows' state first. From here
  // a page's request to show its window (one still docking from its start, one that
  // reacts to the exit notice) finds the program quitting.
  for (auto& facility : facilities_) facility->exit_requested(*this);
  // The loop runs on until every page has written what it still held (their writes
  // are answered on this loop), within the pages' patience, which starts now.
  pages_at_exit_ = std::make_unique<PagesAtExit>(bridge_, [this] {
    launch_.trace.mark("exit: pages done");
    leave_loop();
  });
  // Input the X server sent before the request (keys typed right before a
  // termination signal) must reach the pages first, but GTK drops a key press for a
  // window that is no longer shown. So the windows go once that input has been
  // handed to the views: the round trip brings it all in from the server, and an
  // idle source below the event source's priority runs once it has been dispatched.
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_sync(display);
  fence_source_ = g_idle_add_full(
      G_PRIORITY_DEFAULT + 1,
      [](gpointer self) {
        auto* app = static_cast<GtkApp*>(self);
        app->fence_source_ = 0;
        app->notify_pages();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void GtkApp::hide_windows() {
  for (auto& [label, w] : windows_) w->hide();
  // The unmaps wait in the X client's buffer until something flushes it; out with
  // them now, so that no window outlasts the request or shows while the exit notices run.
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
}

void GtkApp::notify_pages() {
  // Every window goes at once, before the exit notices and whatever work is still running.
  hide_windows();
  std::vector<WebKitWebView*> views;
  for (auto& [label, w] : windows_) views.push_back(w->web_view());
  pages_at_exit_->notify(views);
  launch_.trace.mark("exit: pages told");
}

void GtkApp::leave_loop() {
  if (fence_source_ != 0) {
    // Asked again before the windows went: they go now, without the pages' word.
    g_source_remove(fence_source_);
    fence_source_ = 0;
    hide_windows();
  }
  if (loop_left_) return;
  loop_left_ = true;
  gtk_main_quit();
}

void GtkApp::end_after_display_loss() {
  display_lost_ = true;
  std::fprintf(stderr, "the display connection was lost; ending\n");
  for (auto& facility : facilities_) facility->exit_notice(*this);
  std::fflush(nullptr);
  // Not exit(): static destructors and atexit handlers of the toolkits would talk
  // to the display that is gone.
  _exit(0);
}

Result<void> GtkApp::restart() {
  // The successor is started while we still run, so that a failure to start it can
  // be answered; it must find the single-instance claim free, or it would hand its
  // launch over to us and end.
  for (auto& facility : facilities_) facility->hand_over(*this);
  std::vector<char*> argv;
  for (auto& a : launch_.argv) argv.push_back(a.data());
  if (argv.empty()) argv.push_back(executable_.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Whatever the main thread blocks or ignores is ours, not the successor's.
  sigset_t none, piped;
  sigemptyset(&none);
  sigemptyset(&piped);
  sigaddset(&piped, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &piped);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::fflush(nullptr);
  pid_t pid = 0;
  const int err =
      executable_.empty() ? ENOENT : posix_spawn(&pid, executable_.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (err != 0) {
    for (auto& facility : facilities_) facility->hand_over_failed(*this);
    return fail(os_error_text(err));
  }
  exit(0);
  return {};
}

}  // namespace shell
