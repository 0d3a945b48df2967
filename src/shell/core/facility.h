// A facility of the shell (single instance, SQL, dialogs, window state, …). The
// builder sets facilities up in registration order; at exit each gets its notice.
#pragma once

#include <string_view>

namespace shell {

class App;
class CommandRegistry;
class Window;
struct WindowEvent;

class Facility {
 public:
  virtual ~Facility() = default;
  virtual std::string_view name() const = 0;
  // Runs while the app is built, before any window exists. Registers the facility's
  // commands ("plugin:<name>|<command>") in `commands`. May end the process (a second
  // instance does).
  virtual void setup(App& app, CommandRegistry& commands) = 0;
  // A window was created (before it is first shown when created hidden).
  virtual void window_created(App&, Window&) {}
  // Every window event, before the application's window-event hook sees it.
  virtual void window_event(App&, Window&, const WindowEvent&) {}
  // The configuration's windows exist; runs once, before the setup hook.
  virtual void windows_ready(App&) {}
  // The application was asked to end; its windows still show as they were (they
  // are hidden right after). Note what must be saved from them here.
  virtual void exit_requested(App&) {}
  // A restart is about to start the program's successor: give up what it must own
  // (the single-instance claim), so that it does not hand its launch back to us.
  virtual void hand_over(App&) {}
  // Starting the successor failed and this run goes on: take back what hand_over gave up.
  virtual void hand_over_failed(App&) {}
  // The message loop has ended; flush and release.
  virtual void exit_notice(App&) {}
};

}  // namespace shell
