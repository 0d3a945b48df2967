// Assembles the real (GTK/WebKit) application: facilities in registration order,
// the application's commands, the window-event hook and the setup hook.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/commands.h"
#include "shell/config.h"
#include "shell/facility.h"
#include "shell/startup_trace.h"
#include "shell/window.h"

namespace shell {

// Every event of every window, with the application it belongs to.
using WindowEventHook = std::function<void(App&, Window&, WindowEvent&)>;
using SetupHook = std::function<void(App&)>;  // throws to abandon the start

// The process's exit code when the start fails (setup hook, configuration, loop).
inline constexpr int kStartFailedExitCode = 101;

struct LaunchOptions {
  // Allows WebKit automation (WebKitWebDriver) and marks the views as automation-controlled.
  bool automation = false;
  std::vector<std::string> argv;  // the launch's arguments, for restart and hand-over
  StartupTrace trace;             // start-up milestones on stderr, when asked for
};

class Builder {
 public:
  Builder& facility(std::unique_ptr<Facility> facility);
  // The application's own commands (names without the "plugin:" prefix).
  CommandRegistry& commands() { return app_commands_; }
  Builder& on_window_event(WindowEventHook hook);
  Builder& setup(SetupHook hook);

  // Builds the app and runs it: sets the facilities up, creates the configuration's
  // windows on the first loop turn, calls the setup hook, runs the loop. Returns the
  // exit code asked for through App::exit; throws std::runtime_error if building fails.
  int run(ShellConfig config, LaunchOptions options);

 private:
  std::vector<std::unique_ptr<Facility>> facilities_;
  CommandRegistry app_commands_;
  WindowEventHook window_event_;
  SetupHook setup_;
};

}  // namespace shell
