// The running application on GTK 3 + WebKitGTK: windows, events, the bridge's
// dispatch, facilities and the message loop.
#pragma once

#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "shell/app.h"
#include "shell/bridge_script.h"
#include "shell/builder.h"
#include "shell/commands.h"
#include "shell/events.h"
#include "shell/facility.h"
#include "shell/glib_ptr.h"
#include "shell/gtk_window.h"
#include "shell/monitors.h"
#include "shell/page_scoped.h"
#include "shell/pages_at_exit.h"
#include "shell/theme_preference.h"
#include "shell/worker_pool.h"

namespace shell {

// A page's request as the bridge sends it: {"cmd": string, "args": object}.
struct PageRequest {
  std::string cmd;
  Json args;
};

// A reply kept to be asked for in parts: where each part ends. Its text counts
// against the bytes held for all pages (`held`) for as long as it is kept.
struct HeldReply {
  HeldReply(std::string reply, std::shared_ptr<std::atomic<std::size_t>> held_bytes)
      : text(std::move(reply)), held(std::move(held_bytes)) {
    *held += text.size();
  }
  ~HeldReply() { *held -= text.size(); }
  HeldReply(const HeldReply&) = delete;
  HeldReply& operator=(const HeldReply&) = delete;

  const std::string text;
  std::vector<std::size_t> ends;
  std::size_t given = 0;  // parts handed over
  const std::shared_ptr<std::atomic<std::size_t>> held;
};

// The most reply text kept for the pages to fetch, of all pages together. The pages
// fetch a reply's parts at once, and their own replies are small (packed selects
// come in parts of their own); only a page that asks for large answers and never
// fetches them nears it, and a reply that would pass it is refused.
inline constexpr std::size_t kMaxHeldReplyBytes = std::size_t(256) << 20;

// The channel's stores of kept texts, each with its lifetime (bridge_channel.cpp).
std::shared_ptr<PageScoped<Result<PageRequest>>> make_held_requests();
std::shared_ptr<PageScoped<HeldReply>> make_held_replies();

class GtkApp final : public App {
 public:
  GtkApp(ShellConfig config, LaunchOptions launch, std::vector<std::unique_ptr<Facility>> facilities,
         CommandRegistry app_commands, WindowEventHook window_event, SetupHook setup);
  ~GtkApp() override;

  const ShellConfig& config() const override { return config_; }
  Window* window(std::string_view label) override;
  std::vector<Window*> windows() override;
  Window& create_window(const WindowOptions& options) override;
  std::vector<Monitor> available_monitors() const override;
  std::optional<Monitor> primary_monitor() const override;
  void emit(std::string_view event, const Json& payload) override;
  bool emit_to(std::string_view label, std::string_view event, const Json& payload) override;
  ListenerId listen(std::string event, std::function<void(const Json&)> handler) override;
  void unlisten(ListenerId id) override;
  void post(std::function<void()> work) override;
  void spawn(std::function<void()> work) override;
  void spawn_on(WorkLane lane, std::function<void()> work) override;
  void exit(int code) override;
  // Like exit, but without the pages' patience: for an automation session that
  // closes the views, whose pages are going and whose driver will not wait.
  void exit_without_pages(int code);
  Result<void> restart() override;
  bool display_lost() const override { return display_lost_; }
  // True once the user asked to quit: the windows go, and none shows again. The
  // pages' patience at exit runs from the request until the loop is left.
  bool quitting() const { return pages_at_exit_ != nullptr || loop_left_; }
  // Runs the exit notices without the display and ends the process with code 0.
  [[noreturn]] void end_after_display_loss();
  void set_desktop_theme(Theme theme) override { theme_preference_.set_desktop(theme); }
  ThemePreference& theme_preference() { return theme_preference_; }

  // Sets the facilities up, then runs the loop; returns the exit code.
  int run();

  // Called by windows. A page's script message is a request's text, read here
  // (read_request), or names a request the channel read ahead; either is then
  // checked against the grants and run (handle_request).
  static Result<PageRequest> read_request(std::string_view text);
  void take_message(GtkShellWindow& window, const PageKey& page, JSCValue* message, Reply reply, PageOrigin origin);
  void handle_request(GtkShellWindow& window, Result<PageRequest> request, Reply reply, PageOrigin origin);
  // Keeps a reply too large for one script message (kInlineReplyBytes) for its
  // page to ask for in parts; the answer is its id and the number of parts.
  Result<std::pair<std::string, std::size_t>> hold_reply(const PageKey& page, std::string text);
  // A request of the asset scheme under kChannelPath (`rest` is what follows it):
  // a request's body posted ahead ("request").
  void serve_channel(WebKitURISchemeRequest* request, std::string_view rest);
  void window_event(GtkShellWindow& window, WindowEvent& event);
  void page_loaded(GtkShellWindow& window);
  void load_waiting_pages() override;
  // Loads this window's page when asked to (load_waiting_pages) or after a patience.
  void defer_page_load(const std::string& label);
  void window_destroyed(GtkShellWindow& window);
  // Page listeners (plugin:event|listen / unlisten).
  void page_listen(const std::string& label, const std::string& event, std::int64_t handler);
  void page_unlisten(const std::string& label, const std::string& event, std::int64_t handler);
  void page_emit(const std::optional<std::string>& target, const std::string& event, const Json& payload);

  const LaunchOptions& launch() const { return launch_; }
  const BridgeNames& bridge() const { return bridge_; }

 private:
  // Ends the main loop once (the exit's patience with the pages is over).
  void leave_loop();
  // Hides the windows and gives their pages the exit notice, once the input sent
  // before the quit has reached them.
  void notify_pages();
  void hide_windows();
  void create_web_context();
  void first_turn();
  void deliver(GtkShellWindow& window, std::string_view event, const Json& payload);
  void notify_native(const std::string& event, const Json& payload);
  void start_deferred_loads();
  // Drops the kept texts left unused past their lifetime, every few seconds while any are kept.
  void sweep_held_soon();
  GtkShellWindow* window_of_view(WebKitWebView* view);
  // The length in UTF-16 units of a script message's text, told without converting it.
  double text_length(JSCValue* text);
  // Fits the shown windows into their work areas again, once the monitors settled.
  void refit_windows_soon();
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);

  ShellConfig config_;
  BridgeNames bridge_;
  LaunchOptions launch_;
  std::vector<std::unique_ptr<Facility>> facilities_;
  CommandRegistry app_commands_;
  CommandRegistry facility_commands_;
  WindowEventHook window_event_;
  SetupHook setup_;
  GObjectPtr<WebKitWebContext> web_context_;
  std::map<std::string, std::unique_ptr<GtkShellWindow>, std::less<>> windows_;
  EventRouter events_;
  std::map<ListenerId, std::pair<std::string, std::function<void(const Json&)>>> native_listeners_;
  ListenerId next_listener_ = 1;
  std::once_flag workers_once_;
  std::unique_ptr<WorkerPool> workers_;
  std::once_flag transfers_once_;
  std::unique_ptr<WorkerPool> transfers_;  // WorkLane::Transfers
  std::unique_ptr<WorkerPool> reader_;     // reads the channel's request bodies; made at first use
  // What the channel keeps for the pages: request bodies read ahead of the message
  // that names them, and replies waiting to be fetched.
  std::shared_ptr<PageScoped<Result<PageRequest>>> held_requests_ = make_held_requests();
  std::shared_ptr<PageScoped<HeldReply>> held_replies_ = make_held_replies();
  std::shared_ptr<std::atomic<std::size_t>> held_reply_bytes_ = std::make_shared<std::atomic<std::size_t>>(0);
  guint held_sweep_source_ = 0;
  GObjectPtr<JSCContext> length_context_;  // where length_of_ was made
  GObjectPtr<JSCValue> length_of_;
  int exit_code_ = 0;
  std::unique_ptr<PagesAtExit> pages_at_exit_;  // from the user's quit on
  guint fence_source_ = 0;                      // runs once the input sent before the quit is handed to the views
  bool loop_left_ = false;
  std::string executable_;  // our own file, as it was named at start
  bool display_lost_ = false;
  bool automation_view_handed_out_ = false;
  std::vector<std::string> deferred_loads_;  // labels of windows whose page waits
  guint deferred_load_timer_ = 0;
  ThemePreference theme_preference_;
  std::unique_ptr<MonitorWatch> monitor_watch_;
  guint refit_source_ = 0;
};

// The core facilities' commands: app, path, event, window.
void register_core_commands(GtkApp& app, CommandRegistry& commands);
// Serves the internal origin's requests: the bridge's channel, else the asset table.
void register_asset_scheme(WebKitWebContext* context, GtkApp& app);

}  // namespace shell
