// Saved window state: what is restored per aspect, and that a window saved hidden stays hidden.
#include <gtest/gtest.h>

#include "shell/app.h"
#include "shell/window_state.h"

namespace {

using shell::SavedWindowState;
using shell::WindowStateFacility;

class RecordingWindow : public shell::Window {
 public:
  explicit RecordingWindow(std::string label) : label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  void show() override { log += "show;"; }
  void hide() override { log += "hide;"; }
  void minimize() override {}
  void unminimize() override {}
  void maximize() override { log += "maximize;"; }
  void unmaximize() override {}
  void toggle_maximize() override {}
  void set_focus() override { log += "focus;"; }
  void start_dragging() override {}
  void request_close() override {}
  void set_fullscreen(bool on) override { log += on ? "fullscreen;" : ""; }
  void set_always_on_top(bool) override {}
  void set_title(const std::string&) override {}
  void set_size(shell::Size s) override {
    log += "size " + std::to_string(s.width) + "x" + std::to_string(s.height) + ";";
  }
  void set_position(shell::Point p) override { log += "move " + std::to_string(p.x) + "," + std::to_string(p.y) + ";"; }
  void set_theme(std::optional<shell::Theme>) override {}
  bool is_visible() const override { return visible; }
  bool is_focused() const override { return true; }
  bool is_maximized() const override { return maximized; }
  bool is_minimized() const override { return false; }
  bool is_fullscreen() const override { return false; }
  bool is_decorated() const override { return false; }
  bool is_resizable() const override { return true; }
  bool is_always_on_top() const override { return false; }
  shell::Point outer_position() const override { return {}; }
  shell::Point inner_position() const override { return {}; }
  shell::Size outer_size() const override { return {}; }
  shell::Size inner_size() const override { return size; }
  double scale_factor() const override { return 1; }
  std::string title() const override { return {}; }
  shell::Theme theme() const override { return shell::Theme::Light; }
  std::optional<shell::Monitor> current_monitor() const override { return std::nullopt; }
  std::string log;
  bool maximized = false;
  bool visible = true;
  shell::Size size;

 private:
  std::string label_;
};

TEST(WindowStateFile, RoundTripsAndToleratesJunk) {
  std::map<std::string, SavedWindowState> states;
  states["main"] = {10, 20, 1000, 700, true, false, false, false};
  auto back = WindowStateFacility::parse(WindowStateFacility::serialise(states));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back["main"].width, 1000);
  EXPECT_EQ(back["main"].x, 10);
  EXPECT_TRUE(back["main"].maximized);
  EXPECT_FALSE(back["main"].visible);
  EXPECT_TRUE(WindowStateFacility::parse("not json").empty());
  EXPECT_TRUE(WindowStateFacility::parse(R"({"main": {"width": "wide"}})").empty());
}

TEST(WindowStateRestore, FollowsAspectsAndVisibility) {
  // A facility without a file behaves as a first start.
  WindowStateFacility first(47, {"drawer"});
  RecordingWindow main("main");
  first.restore(main, 47);
  EXPECT_EQ(main.log, "show;focus;") << "a first start shows and focuses the main window";

  RecordingWindow drawer("drawer");
  EXPECT_THROW(first.restore(drawer, 47), std::runtime_error);
  EXPECT_EQ(drawer.log, "");
}

TEST(WindowStateRestore, AppliesSavedAspects) {
  struct Row {
    SavedWindowState saved;
    unsigned aspects;
    const char* log;
  };
  // No display in this test, so no monitor holds the saved position: it is never applied.
  const Row rows[] = {
      {{5, 5, 900, 650, false, true, false, false}, 47, "size 900x650;show;focus;"},
      {{5, 5, 900, 650, true, true, false, false}, 47, "size 900x650;maximize;show;focus;"},
      {{5, 5, 900, 650, false, false, false, false}, 47, "size 900x650;"},  // closed to the tray: stays hidden
      {{5, 5, 900, 650, false, true, false, true}, 47, "size 900x650;fullscreen;show;focus;"},
      {{5, 5, 900, 650, true, true, false, false}, 47 & ~shell::kStateMaximized, "size 900x650;show;focus;"},
      {{5, 5, 900, 650, false, true, false, false}, shell::kStateVisible, "show;focus;"},
      {{5, 5, 0, 0, false, true, false, false}, 47, "show;focus;"},
  };
  for (const auto& row : rows) {
    WindowStateFacility facility(47, {"drawer"});
    facility.set_saved({{"main", row.saved}});
    RecordingWindow main("main");
    facility.restore(main, row.aspects);
    EXPECT_EQ(main.log, row.log);
  }
}

// Window events need no app; every member is a stub.
class NoApp : public shell::App {
 public:
  const shell::ShellConfig& config() const override { return cfg; }
  shell::Window* window(std::string_view) override { return nullptr; }
  std::vector<shell::Window*> windows() override { return listed; }
  shell::Window& create_window(const shell::WindowOptions&) override { throw std::logic_error("no windows"); }
  std::vector<shell::Monitor> available_monitors() const override { return {}; }
  std::optional<shell::Monitor> primary_monitor() const override { return std::nullopt; }
  std::vector<shell::Window*> listed;
  void emit(std::string_view, const shell::Json&) override {}
  bool emit_to(std::string_view, std::string_view, const shell::Json&) override { return false; }
  shell::ListenerId listen(std::string, std::function<void(const shell::Json&)>) override { return 0; }
  void unlisten(shell::ListenerId) override {}
  void post(std::function<void()>) override {}
  void spawn(std::function<void()>) override {}
  void exit(int) override {}
  shell::Result<void> restart() override { return {}; }
  shell::ShellConfig cfg;
};

TEST(WindowStateTracking, KeepsTheNormalSizeWhileMaximized) {
  WindowStateFacility facility(47, {"drawer"});
  RecordingWindow main("main");
  shell::WindowEvent resized{shell::WindowEventKind::Resized};
  NoApp app;
  shell::App* no_app = &app;
  main.size = {900, 650};
  facility.window_event(*no_app, main, resized);
  main.maximized = true;
  main.size = {1920, 1080};
  facility.window_event(*no_app, main, resized);
  RecordingWindow drawer("drawer");
  drawer.size = {300, 300};
  facility.window_event(*no_app, drawer, resized);

  RecordingWindow next("main");
  facility.restore(next, 47);
  EXPECT_EQ(next.log, "size 900x650;show;focus;");
}

// Closed to the tray, then quit: the saved size is the one the window last showed
// with, not the one a hidden window reports (where it would be placed anew).
TEST(WindowStateTracking, AWindowHiddenAtExitKeepsItsShownSize) {
  WindowStateFacility facility(47, {"drawer"});
  NoApp app;
  RecordingWindow main("main");
  app.listed = {&main};
  main.size = {900, 650};
  shell::WindowEvent resized{shell::WindowEventKind::Resized};
  facility.window_event(app, main, resized);
  main.visible = false;
  main.size = {1200, 800};
  facility.save(app);  // no file in this test: only what is kept in memory counts

  RecordingWindow next("main");
  facility.restore(next, 47);
  EXPECT_EQ(next.log, "size 900x650;") << "saved hidden, with the size it had when shown";
}

}  // namespace

namespace {

// Quitting hides every window at once, before the state is written: what is saved
// is how the windows showed when the user quit.
TEST(WindowStateTracking, QuittingSavesTheWindowsAsTheyShowedBeforeTheyWereHidden) {
  WindowStateFacility facility(47, {"drawer"});
  NoApp app;
  RecordingWindow main("main");
  app.listed = {&main};
  main.size = {900, 650};
  facility.exit_requested(app);
  main.visible = false;  // hidden by the exit itself
  main.size = {1200, 800};
  facility.save(app);

  RecordingWindow next("main");
  facility.restore(next, 47);
  EXPECT_EQ(next.log, "size 900x650;show;focus;");
}

}  // namespace
