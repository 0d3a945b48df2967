// Saved window state: what is restored per aspect, and that a window saved hidden stays hidden.
#include <gtest/gtest.h>

#include <climits>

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
  shell::Size minimum_size() const override { return minimum; }
  std::string title() const override { return {}; }
  shell::Theme theme() const override { return shell::Theme::Light; }
  std::optional<shell::Monitor> current_monitor() const override { return std::nullopt; }
  std::string log;
  bool maximized = false;
  bool visible = true;
  shell::Size size;
  shell::Size minimum;  // logical pixels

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

// One 1920x1080 screen with its work area, at the scale given.
shell::Monitor screen(double scale, shell::Rect work = {0, 0, 1920, 1080}) {
  shell::Monitor m;
  m.size = {1920, 1080};
  m.work_position = {work.x, work.y};
  m.work_size = {work.width, work.height};
  m.scale_factor = scale;
  return m;
}

TEST(WindowFit, KeepsAWindowInsideItsWorkArea) {
  using shell::Rect;
  struct Row {
    const char* what;
    Rect window, area;
    shell::Size minimum;  // logical pixels
    double scale;
    Rect fitted;
  };
  const Row rows[] = {
      {"fits already", {360, 140, 1200, 800}, {0, 0, 1920, 1080}, {460, 600}, 1, {360, 140, 1200, 800}},
      {"taller than a small screen", {83, 0, 1200, 800}, {0, 0, 1366, 768}, {460, 600}, 1, {83, 0, 1200, 768}},
      {"mostly off a small screen", {1000, 500, 1200, 800}, {0, 0, 1366, 768}, {460, 600}, 1, {166, 0, 1200, 768}},
      {"off the top left", {-300, -40, 800, 600}, {0, 0, 1920, 1080}, {460, 600}, 1, {0, 0, 800, 600}},
      {"below a top panel", {100, 0, 800, 600}, {0, 30, 1920, 1050}, {460, 600}, 1, {100, 30, 800, 600}},
      {"on a monitor to the right",
       {3000, 500, 1200, 800},
       {1920, 30, 1280, 994},
       {460, 600},
       1,
       {2000, 224, 1200, 800}},
      {"grows to the minimum", {100, 100, 300, 300}, {0, 0, 1920, 1080}, {460, 600}, 1, {100, 100, 460, 600}},
      // Twice the pixels: 1200x800 logical is 2400x1600, and the 600 of the minimum is
      // 1200, taller than the screen's 1080: the work area wins over the minimum.
      {"scale 2, the default size", {0, 0, 2400, 1600}, {0, 0, 1920, 1080}, {460, 600}, 2, {0, 0, 1920, 1080}},
      {"scale 2, saved off screen", {1000, 500, 1200, 1200}, {0, 0, 1920, 1080}, {0, 0}, 2, {720, 0, 1200, 1080}},
      {"scale 2, below the minimum", {0, 0, 400, 400}, {0, 0, 1920, 1080}, {460, 600}, 2, {0, 0, 920, 1080}},
      {"scale 2, odd place rounds to whole logical pixels",
       {101, 51, 800, 600},
       {0, 0, 1920, 1080},
       {0, 0},
       2,
       {102, 52, 800, 600}},
      {"scale 1.5, a whole logical pixel less",
       {0, 0, 3000, 2000},
       {0, 0, 1366, 768},
       {460, 600},
       1.5,
       {0, 0, 1365, 768}},
      {"no work area: unchanged", {10, 10, 900, 650}, {0, 0, 0, 0}, {460, 600}, 1, {10, 10, 900, 650}},
      {"a place and size at the end of int's range",
       {INT_MAX - 10, INT_MAX - 10, INT_MAX, INT_MAX},
       {0, 30, 1920, 1050},
       {460, 600},
       1,
       {0, 30, 1920, 1050}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(shell::fit_into(row.window, row.area, row.minimum, row.scale), row.fitted) << row.what;
  }
}

TEST(WindowFit, AWindowBelongsToTheMonitorItSharesMostWith) {
  shell::Monitor left = screen(1), right = screen(1);
  right.position = {1920, 0};
  right.work_position = {1920, 0};
  const std::vector<shell::Monitor> both{left, right};
  struct Row {
    shell::Rect window;
    const shell::Monitor* expected;
    bool on_some;
  };
  const Row rows[] = {
      {{100, 100, 800, 600}, &both[0], true},
      {{1600, 100, 800, 600}, &both[1], true},   // 320 px on the left, 480 on the right
      {{4000, 100, 800, 600}, &both[1], false},  // on no monitor: the nearest
      {{-900, 2000, 800, 600}, &both[0], false},
      // A saved state whose far edge lies beyond int's range (a corrupt or hand-edited
      // file): 1820 px on the left, 1920 on the right; and one far to the right.
      {{100, 100, INT_MAX, 600}, &both[1], true},
      {{INT_MAX - 10, 100, 800, 600}, &both[1], false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(shell::monitor_for(row.window, both), row.expected) << row.window.x;
    EXPECT_EQ(shell::on_some_monitor(row.window, both), row.on_some) << row.window.x;
  }
  EXPECT_EQ(shell::monitor_for({0, 0, 10, 10}, {}), nullptr);
}

// A page's size or place is kept within what the monitors show: a size no larger
// than the largest work area, a place no farther off them than a window that size
// (the quick panel sits almost wholly beyond the right edge on purpose).
TEST(WindowFit, APagesSizeAndPlaceStayWithinTheMonitors) {
  shell::Monitor left = screen(1), right = screen(1);
  right.position = {1920, 0};
  right.work_position = {1920, 0};
  right.size = {2560, 1440};
  right.work_size = {2560, 1400};
  const std::vector<shell::Monitor> both{left, right};
  struct Row {
    double width, height;
    shell::Size size;
  } sizes[] = {
      {360, 700, {360, 700}}, {30000, 30000, {2560, 1400}}, {2000, 1500, {2000, 1400}},
      {0, -5, {1, 1}},        {1e300, 1e300, {2560, 1400}}, {359.6, 700.4, {360, 700}},
  };
  for (const auto& row : sizes) {
    const shell::Size size = shell::clamp_size(row.width, row.height, both);
    EXPECT_EQ(size.width, row.size.width) << row.width;
    EXPECT_EQ(size.height, row.size.height) << row.height;
  }
  struct Place {
    double x, y;
    shell::Point point;
  } places[] = {
      {4474, 360, {4474, 360}},
      {-1e300, 1e300, {-2560, 1440}},
      {1e9, -1e9, {4480, -1400}},
      {-300, 100, {-300, 100}},
  };
  for (const auto& row : places) {
    const shell::Point point = shell::clamp_position(row.x, row.y, both);
    EXPECT_EQ(point.x, row.point.x) << row.x;
    EXPECT_EQ(point.y, row.point.y) << row.y;
  }
  const shell::Size unknown = shell::clamp_size(30000, 100, {});
  EXPECT_EQ(unknown.width, shell::kLargestSide);
}

// The saved size and place, made elsewhere, fitted to the screen the window starts on.
TEST(WindowStateRestore, FitsTheSavedStateToTheMonitorItIsOn) {
  struct Row {
    SavedWindowState saved;
    shell::Monitor monitor;
    const char* log;
  };
  const Row rows[] = {
      {{360, 140, 1200, 800, false, true, false, false}, screen(1), "size 1200x800;move 360,140;show;focus;"},
      {{100, 100, 2400, 1600, false, true, false, false}, screen(2), "size 1920x1080;move 0,0;show;focus;"},
      {{1000, 500, 1200, 800, false, true, false, false},
       screen(1, {0, 0, 1920, 1040}),
       "size 1200x800;move 720,240;show;focus;"},
      // Below the minimum at scale 2 (1000 is 500 of 600): grown as showing it would, to the screen's 540.
      {{1200, 400, 1200, 1000, false, true, false, false}, screen(2), "size 1200x1080;move 720,0;show;focus;"},
      // Saved on a monitor that is gone: sized for the one that is left, placed anew.
      {{2500, 100, 2400, 1200, false, true, false, false}, screen(1), "size 1920x1080;show;focus;"},
  };
  for (const auto& row : rows) {
    WindowStateFacility facility(47, {"drawer"});
    facility.set_saved({{"main", row.saved}});
    facility.set_monitors([m = row.monitor] { return std::vector<shell::Monitor>{m}; });
    RecordingWindow main("main");
    main.minimum = {460, 600};
    facility.restore(main, 47);
    EXPECT_EQ(main.log, row.log) << row.saved.x;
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

// Started in the background and quit without ever showing: the window was not
// hidden by the user, so the next start shows it as the saved state says.
TEST(WindowStateTracking, AWindowThatNeverShowedKeepsWhatWasSaved) {
  for (bool saved_before : {false, true}) {
    WindowStateFacility facility(47 & ~shell::kStateVisible, {"drawer"});
    if (saved_before) facility.set_saved({{"main", {10, 20, 900, 650, true, true, false, false}}});
    NoApp app;
    RecordingWindow main("main");
    app.listed = {&main};
    facility.restore(main, 47 & ~shell::kStateVisible);
    main.visible = false;
    main.size = {1200, 800};
    facility.exit_requested(app);
    facility.save(app);

    RecordingWindow next("main");
    facility.restore(next, 47);
    EXPECT_EQ(next.log, saved_before ? "size 900x650;maximize;show;focus;" : "show;focus;") << saved_before;
  }
}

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
