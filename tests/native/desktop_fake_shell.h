// A window shell and desktop that record what the window rules and commands do
// to them, so the rules can be checked without a display.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lib/desktop_platform.h"
#include "shell/app.h"
#include "shell/window.h"

namespace fake {

using shell::Json;

// Records show, hide, unminimize and set_focus in calls, in order; minimize and the geometry
// setters record nothing. visible is read from this->options because the parameter has already
// been moved, which works since options is declared before visible.
class Window final : public shell::Window {
 public:
  explicit Window(shell::WindowOptions options) : options(std::move(options)), visible(this->options.visible) {}

  shell::WindowOptions options;
  bool visible;
  bool minimized = false, focused = false;
  std::vector<std::string> calls;
  // When empty, set_theme was never called; when it holds nullopt, set_theme was called with no
  // theme.
  std::optional<std::optional<shell::Theme>> theme_set;  // outer: set at all
  // With this set, show still records its call but throws before the window becomes visible, so a
  // test can see that showing was tried and failed.
  bool fail_show = false;

  const std::string& label() const override { return options.label; }
  void show() override {
    calls.push_back("show");
    if (fail_show) throw std::runtime_error("cannot show");
    visible = true;
  }
  void hide() override {
    calls.push_back("hide");
    visible = false;
  }
  void minimize() override { minimized = true; }
  void unminimize() override {
    calls.push_back("unminimize");
    minimized = false;
  }
  void maximize() override {}
  void unmaximize() override {}
  void toggle_maximize() override {}
  void set_focus() override {
    calls.push_back("set_focus");
    focused = true;
  }
  void start_dragging() override {}
  void request_close() override {}
  void set_fullscreen(bool) override {}
  void set_always_on_top(bool) override {}
  void set_title(const std::string&) override {}
  void set_size(shell::Size) override {}
  void set_position(shell::Point) override {}
  void set_theme(std::optional<shell::Theme> theme) override { theme_set = theme; }
  bool is_visible() const override { return visible; }
  bool is_focused() const override { return focused; }
  bool is_maximized() const override { return false; }
  bool is_minimized() const override { return minimized; }
  bool is_fullscreen() const override { return false; }
  bool is_decorated() const override { return options.decorations; }
  bool is_resizable() const override { return options.resizable; }
  bool is_always_on_top() const override { return options.always_on_top; }
  shell::Point outer_position() const override { return {}; }
  shell::Point inner_position() const override { return {}; }
  shell::Size outer_size() const override { return {}; }
  shell::Size inner_size() const override { return {}; }
  double scale_factor() const override { return 1; }
  std::string title() const override { return options.title; }
  shell::Theme theme() const override { return shell::Theme::Light; }
  std::optional<shell::Monitor> current_monitor() const override { return std::nullopt; }
};

// One delivered event; the defaulted == compares label, event and payload.
struct Sent {
  std::string label, event;
  Json payload;
  bool operator==(const Sent&) const = default;
};

class App final : public shell::App {
 public:
  // The app starts with only the main window, visible, and a 1×1 red icon in cfg.
  App() {
    cfg.icon = shell::WindowIcon{1, 1, {255, 0, 0, 255}};
    shell::WindowOptions main;
    main.label = "main";
    main.title = "素笺 · 待办";
    main.visible = true;
    windows_["main"] = std::make_unique<Window>(main);
  }

  shell::ShellConfig cfg;
  std::vector<Sent> sent;
  std::vector<int> exits;

  // main() throws std::out_of_range if main is gone. drawer() gives null until a window labelled
  // "drawer" is created.
  Window& main() { return *windows_.at("main"); }
  Window* drawer() {
    auto it = windows_.find("drawer");
    return it == windows_.end() ? nullptr : it->second.get();
  }

  const shell::ShellConfig& config() const override { return cfg; }
  shell::Window* window(std::string_view label) override {
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second.get();
  }
  // Windows come out in label order, since they are kept in a std::map.
  std::vector<shell::Window*> windows() override {
    std::vector<shell::Window*> out;
    for (auto& [l, w] : windows_) out.push_back(w.get());
    return out;
  }
  // A label that is already taken throws, and the existing window stays as it was.
  shell::Window& create_window(const shell::WindowOptions& options) override {
    auto [it, added] = windows_.emplace(options.label, std::make_unique<Window>(options));
    if (!added) throw std::runtime_error("window exists");
    return *it->second;
  }
  std::vector<shell::Monitor> available_monitors() const override { return {}; }
  std::optional<shell::Monitor> primary_monitor() const override { return std::nullopt; }
  // emit records one Sent per window, in label order. emit_to records only for an existing label;
  // for any other label it returns false and records nothing.
  void emit(std::string_view event, const Json& payload) override {
    for (auto& [label, w] : windows_) sent.push_back({label, std::string(event), payload});
  }
  bool emit_to(std::string_view label, std::string_view event, const Json& payload) override {
    if (!windows_.count(std::string(label))) return false;
    sent.push_back({std::string(label), std::string(event), payload});
    return true;
  }
  // No handler is kept and the id is always 1, so emitted events never reach a listener here.
  shell::ListenerId listen(std::string, std::function<void(const Json&)>) override { return 1; }
  void unlisten(shell::ListenerId) override {}
  // post and spawn run the work at once on the calling thread, so its effects are visible as soon
  // as the call returns.
  void post(std::function<void()> work) override { work(); }
  void spawn(std::function<void()> work) override { work(); }
  // The code is recorded instead of ending the test process.
  void exit(int code) override { exits.push_back(code); }
  shell::Result<void> restart() override { return {}; }
  void load_waiting_pages() override { ++waiting_pages_loaded; }
  int waiting_pages_loaded = 0;

 private:
  std::map<std::string, std::unique_ptr<Window>> windows_;
};

class Tray final : public brisklist::desktop::Tray {
 public:
  // Every menu entry starts enabled; set_item_enabled then ignores ids that are not among the
  // entries.
  explicit Tray(brisklist::desktop::TraySettings s) : settings(std::move(s)) {
    for (auto& e : settings.entries) enabled[e.id] = true;
  }
  brisklist::desktop::TraySettings settings;
  std::map<std::string, bool> enabled;

  void set_item_enabled(const std::string& id, bool on) override {
    if (enabled.count(id)) enabled[id] = on;
  }
  bool item_enabled(const std::string& id) const override { return enabled.count(id) && enabled.at(id); }
  brisklist::desktop::TrayBackend backend() const override { return brisklist::desktop::TrayBackend::StatusIcon; }
  // on_menu is called only for a known, enabled id, so activating a disabled or unknown item does
  // nothing.
  void activate_item(const std::string& id) override {
    if (item_enabled(id)) settings.on_menu(id);
  }
  // A known visibility answers at once. Otherwise the callback waits until answer_visibility gives
  // the desktop's late answer.
  void when_visibility_known(std::function<void(bool)> answer) override {
    if (can_be_seen) answer(*can_be_seen);
    else waiting.push_back(std::move(answer));
  }
  // Reports false until the desktop has answered.
  bool shown() const override { return can_be_seen.value_or(false); }
  void left_click() { settings.on_left_click(); }
  // The desktop's late answer whether the icon can be seen.
  void answer_visibility(bool seen) {
    can_be_seen = seen;
    // The queue is moved out before the answers run. A callback that asks again is answered
    // directly, since can_be_seen is already set, and waiting ends empty.
    auto answers = std::move(waiting);
    for (auto& a : answers) a(seen);
  }
  std::optional<bool> can_be_seen;
  std::vector<std::function<void(bool)>> waiting;
};

class Platform final : public brisklist::DesktopPlatform {
 public:
  std::vector<std::string> shortcut_texts;
  // Returned unchanged by register_shortcut; a test sets it to choose which shortcut text counts
  // as registered.
  std::optional<std::string> grants;  // which text "registers"
  std::function<void(brisklist::desktop::KeyAction)> on_key;
  Tray* tray = nullptr;
  bool fail_tray = false;
  // Copied into each new tray as its first visibility answer.
  std::optional<bool> tray_host = true;  // nothing: the desktop has not answered yet
  std::array<int, 2> cursor{0, 0};
  bool fullscreen = false;
  bool following_scheme = false;
  std::function<void(std::optional<bool>)> scheme_changed;
  std::function<void()> terminate;

  std::optional<std::string> register_shortcut(const std::vector<std::string>& texts,
                                               std::function<void(brisklist::desktop::KeyAction)> handler) override {
    shortcut_texts = texts;
    on_key = std::move(handler);
    return grants;
  }
  shell::Result<std::unique_ptr<brisklist::desktop::Tray>> create_tray(
      brisklist::desktop::TraySettings settings) override {
    // With fail_tray set, creation fails. Otherwise tray keeps a plain pointer to the new tray,
    // which stays valid only as long as the caller keeps the returned owner.
    if (fail_tray) return shell::fail("no tray");
    auto t = std::make_unique<Tray>(std::move(settings));
    t->can_be_seen = tray_host;
    tray = t.get();
    return std::unique_ptr<brisklist::desktop::Tray>(std::move(t));
  }
  std::array<int, 2> cursor_position() override { return cursor; }
  bool foreground_fullscreen() override { return fullscreen; }
  // The handler is kept so a test can call scheme_changed to act as a change of the desktop's
  // colour scheme.
  void follow_desktop_color_scheme(std::function<void(std::optional<bool>)> on_change) override {
    following_scheme = true;
    scheme_changed = std::move(on_change);
  }
  // The handler is kept so a test can call terminate to act as the desktop ending the program.
  void on_terminate(std::function<void()> handler) override { terminate = std::move(handler); }
};

}  // namespace fake
