#include "shell/gtk_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "shell/assets.h"
#include "shell/bridge_script.h"
#include "shell/context_menu.h"
#include "shell/error.h"
#include "shell/glib_ptr.h"
#include "shell/gtk_app.h"
#include "shell/keyboard_focus.h"
#include "shell/monitors.h"

namespace shell {
namespace {

// Width of the invisible band along a frameless window's edges that resizes it.
constexpr int kResizeBorder = 5;

bool has_prefix(const char* uri, std::string_view prefix) {
  return uri && std::string_view(uri).substr(0, prefix.size()) == prefix;
}

}  // namespace

GtkShellWindow::GtkShellWindow(GtkApp& app, const WindowOptions& options, WebKitWebContext* context)
    : app_(app), label_(options.label), options_(options), page_prefix_(app.config().origin() + "/") {
  create_content_manager();
  create_view(context);
  create_native_window();
  connect_signals();
  input_order_ = std::make_unique<InputOrder>(view_);
  gtk_widget_show(GTK_WIDGET(view_));
  gtk_widget_realize(window_);
  if (options.wait_to_load) app_.defer_page_load(label_);
  else load_page();
}

// One content manager per window, so every bridge message tells which window sent it.
void GtkShellWindow::create_content_manager() {
  content_.reset(webkit_user_content_manager_new());
  const BridgeNames& bridge = app_.bridge();
  const std::string signal = "script-message-with-reply-received::" + bridge.handler;
  g_signal_connect(content_.get(), signal.c_str(), G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), bridge.handler.c_str(),
                                                                         nullptr);
  const std::string script = bridge_script(bridge, label_);
  GlibPtr<WebKitUserScript, webkit_user_script_unref> user_script(
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(content_.get(), user_script.get());
  if (app_.launch().trace.on()) add_page_trace();
}

// With the start-up trace on, the page's own milestones reach it: the moment its
// navigation began (performance.timeOrigin), when its first script ran, and every
// performance.mark and paint entry, each in the page's own epoch clock. The handler
// exists only then; otherwise pages have nothing to post to.
void GtkShellWindow::add_page_trace() {
  static constexpr char kHandler[] = "startupTrace";
  static constexpr char kScript[] = R"JS((function () {
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.startupTrace;
  if (!handler || typeof PerformanceObserver !== 'function') return;
  var origin = performance.timeOrigin;
  function send(at, name) { handler.postMessage(at.toFixed(3) + ' ' + name); }
  send(origin, 'navigation start');
  send(origin + performance.now(), 'first script');
  var observer = new PerformanceObserver(function (list) {
    list.getEntries().forEach(function (e) { send(origin + e.startTime, e.entryType + ': ' + e.name); });
  });
  ['mark', 'paint'].forEach(function (type) {
    try { observer.observe({ type: type, buffered: true }); } catch (e) {}
  });
})();
)JS";
  g_signal_connect(content_.get(), "script-message-received::startupTrace", G_CALLBACK(on_trace_message), this);
  webkit_user_content_manager_register_script_message_handler(content_.get(), kHandler);
  GlibPtr<WebKitUserScript, webkit_user_script_unref> script(webkit_user_script_new(
      kScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(content_.get(), script.get());
}

void GtkShellWindow::on_trace_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self_ptr) {
  auto* self = static_cast<GtkShellWindow*>(self_ptr);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  GCharPtr raw(jsc_value_to_string(value));
  const std::string_view text = raw ? raw.get() : "";
  const auto space = text.find(' ');
  if (space == std::string_view::npos) return;
  char* end = nullptr;
  const std::string at(text.substr(0, space));
  const double epoch_ms = std::strtod(at.c_str(), &end);
  if (end == at.c_str()) return;
  self->app_.launch().trace.mark_at(epoch_ms, "page " + self->label_ + ": " + std::string(text.substr(space + 1)));
}

void GtkShellWindow::create_view(WebKitWebContext* context) {
  const gboolean automation = app_.launch().automation ? TRUE : FALSE;
  // Given at construction: a view that changes these once its page exists in a
  // shared web process takes that process down (seen with the compositing policy).
  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
  if (!options_.accelerated) {
    webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  // A related view runs in the other view's web process. Its own content manager
  // still tells its messages apart; the context comes with the related view.
  auto* related = dynamic_cast<GtkShellWindow*>(
      options_.share_process_with.empty() ? nullptr : app_.window(options_.share_process_with));
  const char* const origin = related ? "related-view" : "web-context";
  gpointer const origin_object = related ? gpointer(related->view_) : gpointer(context);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, origin, origin_object, "settings", settings.get(),
                                       "user-content-manager", content_.get(), "is-controlled-by-automation",
                                       automation, nullptr));
  if (options_.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  gtk_widget_add_events(GTK_WIDGET(view_), GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK);
}

void GtkShellWindow::create_native_window() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* w = GTK_WINDOW(window_);
  const WindowOptions& options = options_;
  gtk_window_set_title(w, options.title.c_str());
  gtk_window_set_default_size(w, int(std::lround(options.width)), int(std::lround(options.height)));
  apply_size_limits();
  gtk_window_set_decorated(w, options.decorations);
  // GTK 3 turns a non-resizable window's default size (800x600 unless given)
  // into a hard minimum, so a page could never make it a thin strip. Every
  // window stays resizable for GTK; "not resizable" means no resize edges and
  // size hints pinned to the size the program sets (see set_size).
  gtk_window_set_resizable(w, TRUE);
  gtk_window_set_deletable(w, options.closable);
  gtk_window_set_keep_above(w, options.always_on_top);
  gtk_window_set_accept_focus(w, TRUE);
  gtk_window_set_focus_on_map(w, options.focus);
  if (options.skip_taskbar) {
    gtk_window_set_skip_taskbar_hint(w, TRUE);
    gtk_window_set_skip_pager_hint(w, TRUE);
    gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_UTILITY);
  }
  if (options.center) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  if (options.x && options.y) {
    gtk_window_move(w, int(*options.x), int(*options.y));
    placed_ = true;
  }
  if (options.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window_);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window_, rgba);
    gtk_widget_set_app_paintable(window_, TRUE);
  }
  if (options.maximized) gtk_window_maximize(w);
  if (options.fullscreen) gtk_window_fullscreen(w);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
}

void GtkShellWindow::apply_size_limits(std::optional<Size> room) {
  GdkGeometry hints{};
  int mask = 0;
  if (options_.min_width || options_.min_height) {
    hints.min_width = int(options_.min_width.value_or(0));
    hints.min_height = int(options_.min_height.value_or(0));
    if (room) {
      hints.min_width = std::min(hints.min_width, room->width);
      hints.min_height = std::min(hints.min_height, room->height);
    }
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (options_.max_width || options_.max_height) {
    hints.max_width = int(options_.max_width.value_or(G_MAXSHORT));
    hints.max_height = int(options_.max_height.value_or(G_MAXSHORT));
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask) gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GdkWindowHints(mask));
}

void GtkShellWindow::connect_signals() {
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(on_mapped), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  if (app_.launch().trace.on()) g_signal_connect(window_, "map-event", G_CALLBACK(on_map_traced), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(view_, "motion-notify-event", G_CALLBACK(on_motion), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

void GtkShellWindow::load_page() {
  std::string url = options_.url;
  while (!url.empty() && url.front() == '/') url.erase(url.begin());
  webkit_web_view_load_uri(view_, (page_prefix_ + url).c_str());
  app_.launch().trace.mark("load asked: " + label_);
}

GtkShellWindow::~GtkShellWindow() { destroy(); }

void GtkShellWindow::destroy() {
  if (destroyed_ || !window_) return;
  destroyed_ = true;
  input_order_.reset();
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(content_.get(), this);
  gtk_widget_destroy(window_);
}

void GtkShellWindow::evaluate(const std::string& script) {
  if (destroyed_) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

// ---- operations -------------------------------------------------------------------

static GdkWindowState state_of(GtkWidget* widget) {
  GdkWindow* gdk = gtk_widget_get_window(widget);
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
}

void GtkShellWindow::map_again() {
  if (gtk_widget_get_visible(window_) || app_.quitting()) return;
  if (shown_state_) {
    // Only a window's creation centres it; showing it again keeps its place.
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_NONE);
    move_to(shown_state_->x, shown_state_->y);
    if (shown_state_->maximized) gtk_window_maximize(GTK_WINDOW(window_));
    if (shown_state_->fullscreen) gtk_window_fullscreen(GTK_WINDOW(window_));
    shown_state_.reset();
  }
  fit_to_work_area();
  gtk_widget_show(window_);
}

void GtkShellWindow::show() { map_again(); }

void GtkShellWindow::hide() {
  if (gtk_widget_get_visible(window_)) {
    ShownState state;
    gtk_window_get_position(GTK_WINDOW(window_), &state.x, &state.y);
    state.maximized = gtk_window_is_maximized(GTK_WINDOW(window_));
    state.fullscreen = state_of(window_) & GDK_WINDOW_STATE_FULLSCREEN;
    shown_state_ = state;
  }
  gtk_widget_hide(window_);
}
void GtkShellWindow::minimize() { gtk_window_iconify(GTK_WINDOW(window_)); }
void GtkShellWindow::unminimize() { gtk_window_deiconify(GTK_WINDOW(window_)); }
void GtkShellWindow::maximize() { gtk_window_maximize(GTK_WINDOW(window_)); }
void GtkShellWindow::unmaximize() { gtk_window_unmaximize(GTK_WINDOW(window_)); }
void GtkShellWindow::toggle_maximize() {
  if (is_maximized()) unmaximize();
  else maximize();
}
void GtkShellWindow::set_focus() {
  if (app_.quitting()) return;
  map_again();
  gtk_window_present(GTK_WINDOW(window_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void GtkShellWindow::start_dragging() {
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // The page asks once the pointer has moved a little with the button held: the move
  // is measured from the press, so the window keeps the grip the user took.
  if (last_press_) {
    x = last_press_->x;
    y = last_press_->y;
  }
  // The page asks asynchronously; a button released meanwhile (a quick tap) would
  // leave the window following the pointer until the next click.
  GdkModifierType mask = GdkModifierType(0);
  gdk_device_get_state(pointer, gdk_screen_get_root_window(gtk_widget_get_screen(window_)), nullptr, &mask);
  if (!(mask & GDK_BUTTON1_MASK)) return;
  gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
}

void GtkShellWindow::request_close() {
  WindowEvent event{WindowEventKind::CloseRequested};
  app_.window_event(*this, event);
  if (!event.close_prevented)
    app_.post([&app = app_, label = label_] {
      auto* w = dynamic_cast<GtkShellWindow*>(app.window(label));
      if (!w) return;
      // destroy() disconnects our "destroy" handler first, so the app is told here;
      // otherwise it would keep a window whose widget is gone.
      w->destroy();
      app.window_destroyed(*w);
    });
}

void GtkShellWindow::set_fullscreen(bool on) {
  if (on) gtk_window_fullscreen(GTK_WINDOW(window_));
  else gtk_window_unfullscreen(GTK_WINDOW(window_));
}
void GtkShellWindow::set_always_on_top(bool on) { gtk_window_set_keep_above(GTK_WINDOW(window_), on); }
void GtkShellWindow::set_title(const std::string& title) { gtk_window_set_title(GTK_WINDOW(window_), title.c_str()); }

void GtkShellWindow::set_size(Size physical) {
  const double scale = scale_factor();
  const int width = std::max(1, int(std::lround(physical.width / scale)));
  const int height = std::max(1, int(std::lround(physical.height / scale)));
  if (!options_.resizable) {
    // Equal minimum and maximum keep the window manager from resizing it; set
    // before the resize, which GTK clamps to the hints.
    GdkGeometry hints{};
    hints.min_width = hints.max_width = width;
    hints.min_height = hints.max_height = height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints,
                                  GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  }
  gtk_window_resize(GTK_WINDOW(window_), width, height);
}

void GtkShellWindow::set_position(Point physical) {
  const double scale = scale_factor();
  const int x = int(std::lround(physical.x / scale)), y = int(std::lround(physical.y / scale));
  // A hidden window is shown again at the place noted when it was hidden: a place
  // asked for meanwhile becomes that place, or showing would undo it.
  if (shown_state_ && !gtk_widget_get_visible(window_)) {
    shown_state_->x = x;
    shown_state_->y = y;
  }
  move_to(x, y);
}

void GtkShellWindow::move_to(int x, int y) {
  placed_ = true;
  gtk_window_move(GTK_WINDOW(window_), x, y);
  // GTK 3 drops a move asked for while a window that was shown before is hidden,
  // and maps it again where it was hidden from; the X window itself keeps a move.
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (gdk && !gtk_widget_get_mapped(window_)) gdk_window_move(gdk, x, y);
}

// Design note. The window's size and place come from its options, from a saved
// state or from the user, each perhaps made on another screen: a window larger than
// its work area has a part nobody can reach (its minimum alone may be taller than a
// small screen at a high scale). So before it shows, and whenever a monitor or the
// work area changes, the window is fitted into the work area of its monitor. The
// frame the window manager adds counts once it is known. A window the toolkit is
// about to centre has no place yet: only its size is fitted, to the monitor under
// the pointer, which is where GTK centres it. Maximized and full-screen windows are
// the window manager's to fit.
void GtkShellWindow::fit_to_work_area() {
  if (!options_.fit_work_area || destroyed_) return;
  GtkWindow* w = GTK_WINDOW(window_);
  const int scale = std::max(1, gtk_widget_get_scale_factor(window_));
  int width = 0, height = 0;  // the client area, logical pixels
  gtk_window_get_size(w, &width, &height);
  int frame_w = 0, frame_h = 0;  // what the frame adds to it
  std::optional<Point> at;       // the frame's top left, logical pixels
  GdkWindow* gdk = gtk_widget_get_window(window_);
  const bool mapped = gdk && gtk_widget_get_mapped(window_);
  if (mapped) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    frame_w = std::max(0, frame.width - width);
    frame_h = std::max(0, frame.height - height);
    at = Point{frame.x, frame.y};
  } else if (placed_) {
    int x = 0, y = 0;
    gtk_window_get_position(w, &x, &y);
    at = Point{x, y};
  }
  const std::vector<Monitor> monitors = all_monitors();
  Rect now{0, 0, (width + frame_w) * scale, (height + frame_h) * scale};
  if (at) {
    now.x = at->x * scale;
    now.y = at->y * scale;
  }
  std::optional<Monitor> chosen;
  if (const Monitor* m = at ? monitor_for(now, monitors) : nullptr) chosen = *m;
  if (!chosen) chosen = monitor_at(cursor_position());
  if (!chosen) chosen = primary_monitor_of_display();
  if (!chosen) return;
  const Rect area = work_area_of(*chosen);
  if (options_.resizable) {
    room_ = Size{area.width / scale - frame_w, area.height / scale - frame_h};
    apply_size_limits(room_);
  }
  if (mapped && (state_of(window_) & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN))) return;
  if (!at) {
    now.x = area.x;
    now.y = area.y;
  }
  const Size minimum{minimum_size().width + frame_w, minimum_size().height + frame_h};
  const Rect fitted = fit_into(now, area, minimum, scale);
  const int fitted_w = fitted.width / scale - frame_w, fitted_h = fitted.height / scale - frame_h;
  if (fitted_w != width || fitted_h != height) gtk_window_resize(w, std::max(1, fitted_w), std::max(1, fitted_h));
  if (at && (fitted.x / scale != at->x || fitted.y / scale != at->y)) move_to(fitted.x / scale, fitted.y / scale);
}

void GtkShellWindow::follow_monitor() {
  if (!options_.fit_work_area || !options_.resizable) return;
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (!gdk || !gtk_widget_get_mapped(window_)) return;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(window_), gdk);
  if (!monitor) return;
  GdkRectangle work, frame;
  gdk_monitor_get_workarea(monitor, &work);
  gdk_window_get_frame_extents(gdk, &frame);
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  const Size room{work.width - std::max(0, frame.width - width), work.height - std::max(0, frame.height - height)};
  if (room_ && room_->width == room.width && room_->height == room.height) return;
  room_ = room;
  apply_size_limits(room_);
}

void GtkShellWindow::set_theme(std::optional<Theme> theme) {
  theme_ = theme;
  app_.theme_preference().set_window_choice(theme);
}

bool GtkShellWindow::is_visible() const { return gtk_widget_get_visible(window_); }
bool GtkShellWindow::is_focused() const { return gtk_window_is_active(GTK_WINDOW(window_)); }
// A hidden window answers with the state it showed with last, which is what it gets
// back when shown (and what a saved window state must keep).
bool GtkShellWindow::is_maximized() const {
  if (shown_state_ && !gtk_widget_get_visible(window_)) return shown_state_->maximized;
  return gtk_window_is_maximized(GTK_WINDOW(window_));
}

bool GtkShellWindow::is_minimized() const { return state_of(window_) & GDK_WINDOW_STATE_ICONIFIED; }
bool GtkShellWindow::is_fullscreen() const {
  if (shown_state_ && !gtk_widget_get_visible(window_)) return shown_state_->fullscreen;
  return state_of(window_) & GDK_WINDOW_STATE_FULLSCREEN;
}
bool GtkShellWindow::is_decorated() const { return gtk_window_get_decorated(GTK_WINDOW(window_)); }
bool GtkShellWindow::is_resizable() const { return options_.resizable; }
bool GtkShellWindow::is_always_on_top() const { return state_of(window_) & GDK_WINDOW_STATE_ABOVE; }

Point GtkShellWindow::outer_position() const {
  const double scale = scale_factor();
  // A hidden window answers with the place it will be shown at (moves asked for
  // while hidden included), not with what GTK last computed for it.
  if (shown_state_ && !gtk_widget_get_visible(window_)) {
    return {int(shown_state_->x * scale), int(shown_state_->y * scale)};
  }
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (gdk && gtk_widget_get_visible(window_)) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    return {int(frame.x * scale), int(frame.y * scale)};
  }
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  return {int(x * scale), int(y * scale)};
}

Point GtkShellWindow::inner_position() const {
  const double scale = scale_factor();
  GdkWindow* gdk = gtk_widget_get_window(window_);
  int x = 0, y = 0;
  if (gdk && gtk_widget_get_visible(window_)) gdk_window_get_origin(gdk, &x, &y);
  else gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  return {int(x * scale), int(y * scale)};
}

Size GtkShellWindow::outer_size() const {
  const double scale = scale_factor();
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (gdk && gtk_widget_get_visible(window_)) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    return {int(frame.width * scale), int(frame.height * scale)};
  }
  return inner_size();
}

Size GtkShellWindow::inner_size() const {
  const double scale = scale_factor();
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
  return {int(w * scale), int(h * scale)};
}

double GtkShellWindow::scale_factor() const { return gtk_widget_get_scale_factor(window_); }

std::string GtkShellWindow::title() const {
  const char* t = gtk_window_get_title(GTK_WINDOW(window_));
  return t ? t : "";
}

Theme GtkShellWindow::theme() const {
  if (theme_) return *theme_;
  return app_.theme_preference().desktop();
}

std::optional<Monitor> GtkShellWindow::current_monitor() const {
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkWindow* gdk = gtk_widget_get_window(window_);
  GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
  if (!monitor) {
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    monitor = gdk_display_get_monitor_at_point(display, x, y);
  }
  if (!monitor) return std::nullopt;
  return describe_monitor(monitor);
}

// ---- signals ----------------------------------------------------------------------

gboolean GtkShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self_ptr) {
  auto* self = static_cast<GtkShellWindow*>(self_ptr);
  WindowEvent event{WindowEventKind::CloseRequested};
  self->app_.window_event(*self, event);
  return event.close_prevented ? TRUE : FALSE;
}

// A window shown again tells its place once it is mapped, changed or not: a move
// asked for while it was hidden was already told, and a page that read its place
// between the showing and the mapping may have been answered with the old one.
gboolean GtkShellWindow::on_mapped(GtkWidget*, GdkEvent*, gpointer self_ptr) {
  auto* self = static_cast<GtkShellWindow*>(self_ptr);
  WindowEvent event{WindowEventKind::Moved};
  event.position = self->outer_position();
  self->last_position_ = event.position;
  self->app_.window_event(*self, event);
  return FALSE;
}

gboolean GtkShellWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer self_ptr) {
  auto* self = static_cast<GtkShellWindow*>(self_ptr);
  Size size = self->inner_size();
  Point position = self->outer_position();
  if (size.width != self->last_size_.width || size.height != self->last_size_.height) {
    self->last_size_ = size;
    WindowEvent event{WindowEventKind::Resized};
    event.size = size;
    self->app_.window_event(*self, event);
  }
  if (position.x != self->last_position_.x || position.y != self->last_position_.y) {
    self->last_position_ = position;
    self->follow_monitor();
    WindowEvent event{WindowEventKind::Moved};
    event.position = position;
    self->app_.window_event(*self, event);
  }
  return FALSE;
}

gboolean GtkShellWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self_ptr) {
  auto* self = static_cast<GtkShellWindow*>(self_ptr);
  WindowEvent event{WindowEventKind::Focused};
  self->app_.window_event(*self, event);
  return FALSE;
}

gboolean GtkShellWindow::on_focus_out(GtkWidget* widget, GdkEvent*, gpointer self_ptr) {
  auto* self = static_cast<GtkShellWindow*>(self_ptr);
  // A keyboard grab's focus-out: the keyboard comes back here when the key is released.
  if (keeps_keyboard_focus(gtk_widget_get_window(widget))) return FALSE;
  WindowEvent event{WindowEventKind::Unfocused};
  self->app_.window_event(*self, event);
  return FALSE;
}

void GtkShellWindow::on_destroy(GtkWidget*, gpointer self_ptr) {
  auto* self = static_cast<GtkShellWindow*>(self_ptr);
  if (self->destroyed_) return;
  self->destroyed_ = true;
  self->app_.window_destroyed(*self);
}

gboolean GtkShellWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self_ptr) {
  auto* self = static_cast<GtkShellWindow*>(self_ptr);
  GtkApp& app = self->app_;
  const PageKey page{self->label_, self->page_load_};
  // Both are held until the answer comes, which may be after this handler returns.
  std::shared_ptr<WebKitScriptMessageReply> held(webkit_script_message_reply_ref(reply),
                                                 FreeWith<webkit_script_message_reply_unref>());
  std::shared_ptr<JSCContext> js = ref_object(jsc_value_get_context(value));
  Reply answer([held, js, app = &app, page](Result<std::string> outcome) {
    if (!outcome) {
      // The bridge script takes the kind and the message apart again (refusal_text).
      webkit_script_message_reply_return_error_message(held.get(), refusal_text(outcome.failure()).c_str());
      return;
    }
    if (outcome.value().size() > kInlineReplyBytes) {
      // Kept for the page to ask for part by part, never copied here in one piece.
      auto kept = app->hold_reply(page, std::move(outcome).value());
      if (!kept) {
        webkit_script_message_reply_return_error_message(held.get(), refusal_text(kept.failure()).c_str());
        return;
      }
      const auto& [id, parts] = kept.value();
      GObjectPtr<JSCValue> marker(jsc_value_new_object(js.get(), nullptr, nullptr));
      GObjectPtr<JSCValue> id_value(jsc_value_new_string(js.get(), id.c_str()));
      GObjectPtr<JSCValue> parts_value(jsc_value_new_number(js.get(), double(parts)));
      jsc_value_object_set_property(marker.get(), "reply", id_value.get());
      jsc_value_object_set_property(marker.get(), "parts", parts_value.get());
      webkit_script_message_reply_return_value(held.get(), marker.get());
      return;
    }
    // From bytes with their length: jsc_value_new_string on a C string takes
    // several times longer for a large reply, even one of plain ASCII (1 MB:
    // 3-4 ms against 0.6 ms). The bytes are the body itself, handed over.
    auto owned = std::make_unique<std::string>(std::move(outcome).value());
    const std::string& text = *owned;
    GBytesPtr bytes(g_bytes_new_with_free_func(
        text.data(), text.size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned.release()));
    GObjectPtr<JSCValue> result(jsc_value_new_string_from_bytes(js.get(), bytes.get()));
    webkit_script_message_reply_return_value(held.get(), result.get());
  });
  app.take_message(*self, page, value, std::move(answer), self->page_origin());
  return TRUE;
}

PageOrigin GtkShellWindow::page_origin() const {
  return has_prefix(webkit_web_view_get_uri(view_), page_prefix_) ? PageOrigin::Ours : PageOrigin::Foreign;
}

gboolean GtkShellWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                          gpointer self_ptr) {
  auto* self = static_cast<GtkShellWindow*>(self_ptr);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      // Only our own pages ever load; anything else could reach the bridge.
      if (has_prefix(webkit_uri_request_get_uri(request), self->page_prefix_)) webkit_policy_decision_use(decision);
      else webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: webkit_policy_decision_ignore(decision); return TRUE;
    default: return FALSE;
  }
}

gboolean GtkShellWindow::on_map_traced(GtkWidget*, GdkEvent*, gpointer self_ptr) {
  auto* self = static_cast<GtkShellWindow*>(self_ptr);
  self->app_.launch().trace.mark("window shown: " + self->label_);
  return FALSE;
}

void GtkShellWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent load_event, gpointer self_ptr) {
  auto* self = static_cast<GtkShellWindow*>(self_ptr);
  if (self->app_.launch().trace.on()) {
    static constexpr const char* kSteps[] = {
        "load started: ", "load redirected: ", "load committed: ", "load finished: "};
    if (load_event >= 0 && std::size_t(load_event) < std::size(kSteps)) {
      self->app_.launch().trace.mark(kSteps[load_event] + self->label_);
    }
  }
  if (load_event == WEBKIT_LOAD_COMMITTED) {
    ++self->page_load_;
    self->app_.page_loaded(*self);
  }
}

// Both windows share one web process, so this comes once per window. Said on stderr:
// a page that starts over without a word would leave no trace of why it did.
void GtkShellWindow::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                               gpointer self_ptr) {
  auto* self = static_cast<GtkShellWindow*>(self_ptr);
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                    : reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API     ? "was ended by the program"
                                                                         : "ended";
  std::fprintf(stderr, "the web process of window '%s' %s; reloading its page\n", self->label_.c_str(), why);
  webkit_web_view_reload(view);
}

void GtkShellWindow::on_view_close(WebKitWebView*, gpointer self_ptr) {
  auto* self = static_cast<GtkShellWindow*>(self_ptr);
  // Only an automation session closes views: its end ends the program.
  if (self->app_.launch().automation) self->app_.exit_without_pages(0);
}

std::optional<GdkWindowEdge> GtkShellWindow::edge_at(double x, double y) const {
  if (options_.decorations || !options_.resizable || is_maximized() || is_fullscreen()) {
    return std::nullopt;
  }
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
  const bool left = x < kResizeBorder, right = x >= w - kResizeBorder;
  const bool top = y < kResizeBorder, bottom = y >= h - kResizeBorder;
  if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
  if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
  if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (left) return GDK_WINDOW_EDGE_WEST;
  if (right) return GDK_WINDOW_EDGE_EAST;
  return std::nullopt;
}

gboolean GtkShellWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self_ptr) {
  auto* self = static_cast<GtkShellWindow*>(self_ptr);
  if (event->type != GDK_BUTTON_PRESS || event->button != 1) return FALSE;
  self->last_press_ = {int(event->x_root), int(event->y_root)};
  auto edge = self->edge_at(event->x, event->y);
  if (!edge) return FALSE;
  gtk_window_begin_resize_drag(GTK_WINDOW(self->window_), *edge, int(event->button), int(event->x_root),
                               int(event->y_root), event->time);
  return TRUE;
}

gboolean GtkShellWindow::on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer self_ptr) {
  auto* self = static_cast<GtkShellWindow*>(self_ptr);
  auto edge = self->edge_at(event->x, event->y);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (!gdk) return FALSE;
  if (!edge) {
    // The page only sets its cursor when its own choice changes, so ours would stay
    // over the page once the pointer leaves the border: put the plain one back.
    if (self->edge_cursor_) gdk_window_set_cursor(gdk, nullptr);
    self->edge_cursor_ = false;
    return FALSE;
  }
  self->edge_cursor_ = true;
  static constexpr const char* kCursors[] = {"nw-resize", "n-resize",  "ne-resize", "w-resize",
                                             "e-resize",  "sw-resize", "s-resize",  "se-resize"};
  GObjectPtr<GdkCursor> cursor(gdk_cursor_new_from_name(gtk_widget_get_display(widget), kCursors[*edge]));
  gdk_window_set_cursor(gdk, cursor.get());
  // The page does not see the pointer on the border, so it does not reset the cursor.
  return TRUE;
}

}  // namespace shell
