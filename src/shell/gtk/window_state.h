// Saves and restores windows' size, position and state in ".window-state.json" in
// the app data folder. Excluded labels are never saved or restored.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "shell/facility.h"
#include "shell/geometry.h"
#include "shell/window.h"

namespace shell {

// Aspects of a window's state, as a bit set.
enum StateFlags : unsigned {
  kStateSize = 1,
  kStatePosition = 2,
  kStateMaximized = 4,
  kStateVisible = 8,
  kStateDecorations = 16,
  kStateFullscreen = 32,
};

struct SavedWindowState {
  int x = 0, y = 0;
  int width = 0, height = 0;  // physical pixels, outside the maximized state
  bool maximized = false, visible = true, decorated = true, fullscreen = false;
};

class WindowStateFacility : public Facility {
 public:
  WindowStateFacility(unsigned aspects, std::set<std::string> excluded, std::string file_name = ".window-state.json");
  std::string_view name() const override { return "window-state"; }
  void setup(App& app, CommandRegistry& commands) override;
  void window_event(App& app, Window& window, const WindowEvent& event) override;
  void windows_ready(App& app) override;
  // Notes every tracked window's state while the windows still show as the user
  // left them; exit_notice then writes that, not the hidden windows of the exit.
  void exit_requested(App& app) override;
  void exit_notice(App& app) override;
  // A restart's successor reads the file as it starts, while we are still ending.
  void hand_over(App& app) override { save(app); }

  // Applies the saved state of `window` with the given aspects; shows and focuses it
  // unless it was saved hidden (or kStateVisible is not in `aspects`). The saved size
  // and place are fitted into the work area of the monitor they belong to now (a
  // smaller screen, a higher scale, a monitor gone); a place that lies on no monitor
  // any more is not restored. Throws std::runtime_error when the window is excluded.
  void restore(Window& window, unsigned aspects);
  // Writes the state of every tracked window to the file now (as noted when the
  // exit was requested, if it was).
  void save(App& app);

  // Replaces what was read from the file (tests start from a known state this way).
  void set_saved(std::map<std::string, SavedWindowState> states) { states_ = std::move(states); }
  // Replaces the display's monitors (tests place windows on monitors of their own this way).
  void set_monitors(std::function<std::vector<Monitor>()> monitors) { monitors_ = std::move(monitors); }

  // The file form, for tests.
  static std::map<std::string, SavedWindowState> parse(const std::string& text);
  static std::string serialise(const std::map<std::string, SavedWindowState>& states);

 private:
  void capture(App& app, Window& window);
  unsigned aspects_;
  std::set<std::string> excluded_;
  std::string file_name_;
  std::filesystem::path file_;
  std::map<std::string, SavedWindowState> states_;
  std::function<std::vector<Monitor>()> monitors_;
  // Labels of the windows that showed during this run (see capture).
  std::set<std::string> shown_;
  bool captured_at_exit_ = false;
};

}  // namespace shell
