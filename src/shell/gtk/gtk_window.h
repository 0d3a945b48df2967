// The GTK 3 / WebKitGTK form of a window: a GtkWindow holding one WebKitWebView
// with its own WebKitUserContentManager, so every message tells its window.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/glib_ptr.h"
#include "shell/input_order.h"
#include "shell/json.h"
#include "shell/permissions.h"
#include "shell/window.h"

namespace shell {

class GtkApp;

class GtkShellWindow final : public Window {
 public:
  GtkShellWindow(GtkApp& app, const WindowOptions& options, WebKitWebContext* context);
  ~GtkShellWindow() override;

  const std::string& label() const override { return label_; }
  void show() override;
  void hide() override;
  void minimize() override;
  void unminimize() override;
  void maximize() override;
  void unmaximize() override;
  void toggle_maximize() override;
  void set_focus() override;
  void start_dragging() override;
  void request_close() override;
  void set_fullscreen(bool on) override;
  void set_always_on_top(bool on) override;
  void set_title(const std::string& title) override;
  void set_size(Size physical) override;
  void set_position(Point physical) override;
  void set_theme(std::optional<Theme> theme) override;

  bool is_visible() const override;
  bool is_focused() const override;
  bool is_maximized() const override;
  bool is_minimized() const override;
  bool is_fullscreen() const override;
  bool is_decorated() const override;
  bool is_resizable() const override;
  bool is_always_on_top() const override;
  Point outer_position() const override;
  Point inner_position() const override;
  Size outer_size() const override;
  Size inner_size() const override;
  double scale_factor() const override;
  Size minimum_size() const override {
    return {int(options_.min_width.value_or(0)), int(options_.min_height.value_or(0))};
  }
  std::string title() const override;
  Theme theme() const override;
  std::optional<Monitor> current_monitor() const override;

  GtkWindow* gtk_window() const override { return GTK_WINDOW(window_); }
  WebKitWebView* web_view() const override { return view_; }

  const WindowOptions& options() const { return options_; }
  // Runs a script in the page (events only; the script carries JSON data, never page input as code).
  void evaluate(const std::string& script);
  // Destroys the native window without asking the window-event hook.
  void destroy();
  // Starts loading the window's page (at creation, or later for a deferred load).
  void load_page();
  // Fits the window into the work area of its monitor (WindowOptions::fit_work_area):
  // before it shows, and when a monitor or the work area changed.
  void fit_to_work_area();
  // Which of its page loads the window shows now (PageKey::load).
  std::uint64_t page_load() const { return page_load_; }
  PageOrigin page_origin() const;

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton*, gpointer self);
  static gboolean on_motion(GtkWidget*, GdkEventMotion*, gpointer self);
  static gboolean on_map_traced(GtkWidget*, GdkEvent*, gpointer self);
  static void on_trace_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);

  // The constructor's steps, in this order.
  void create_content_manager();
  void add_page_trace();
  void create_view(WebKitWebContext* context);
  void create_native_window();
  // The minimum and maximum size of the options; a minimum larger than `room` (a
  // work area, logical pixels) gives way to it.
  void apply_size_limits(std::optional<Size> room = std::nullopt);
  // The window moved: a monitor with another work area takes the minimum of its own.
  void follow_monitor();
  void connect_signals();

  std::optional<GdkWindowEdge> edge_at(double x, double y) const;
  // Maps the window again where and how it last showed (see `shown_state_`).
  void map_again();
  // Moves the window, the X window too while it is unmapped (see set_position).
  void move_to(int x, int y);

  GtkApp& app_;
  std::string label_;
  WindowOptions options_;
  std::string page_prefix_;      // "<scheme>://app/": only pages under it reach the bridge
  GtkWidget* window_ = nullptr;  // owned by GTK's toplevel list until destroy()
  WebKitWebView* view_ = nullptr;
  GObjectPtr<WebKitUserContentManager> content_;
  std::optional<Theme> theme_;
  Point last_position_{-1, -1};
  Size last_size_{-1, -1};
  // How the window last showed, noted when it is hidden. An unmapped window forgets
  // both: GTK places it anew when mapped again (centred, for a centred window) and
  // the window manager drops its maximized and full-screen states on withdrawal.
  struct ShownState {
    int x = 0, y = 0;  // logical pixels, as gtk_window_move takes them
    bool maximized = false, fullscreen = false;
  };
  std::optional<ShownState> shown_state_;
  std::optional<Point> last_press_;  // root coordinates of the last primary press on the page
  bool placed_ = false;              // moved by the program; otherwise the toolkit or the manager places it
  std::optional<Size> room_;         // the work area (logical) that the minimum size last gave way to
  bool destroyed_ = false;
  bool edge_cursor_ = false;                 // a resize cursor of ours is showing over the page
  std::uint64_t page_load_ = 0;              // counts the loads committed
  std::unique_ptr<InputOrder> input_order_;  // a click waits for the keys typed before it
};

}  // namespace shell
