// The application handle that hooks, facilities and commands work with. Every
// member is for the main thread, except post() and spawn(), which any thread may call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/commands.h"
#include "shell/config.h"
#include "shell/geometry.h"
#include "shell/json.h"
#include "shell/result.h"
#include "shell/state.h"
#include "shell/window.h"

namespace shell {

using ListenerId = std::uint64_t;

class App {
 public:
  virtual ~App() = default;

  // What the application told the shell (identity, origin, windows, assets, grants, icon).
  virtual const ShellConfig& config() const = 0;

  // Windows by label; null when there is none.
  virtual Window* window(std::string_view label) = 0;
  virtual std::vector<Window*> windows() = 0;
  // Creates a window and its web view; throws CommandError if the label is taken.
  virtual Window& create_window(const WindowOptions& options) = 0;

  virtual std::vector<Monitor> available_monitors() const = 0;
  virtual std::optional<Monitor> primary_monitor() const = 0;

  // Events to pages: every window (the sender included) or one label. A window whose
  // page does not listen yet keeps the event until it does. False when no such window.
  virtual void emit(std::string_view event, const Json& payload) = 0;
  virtual bool emit_to(std::string_view label, std::string_view event, const Json& payload) = 0;
  // Native listeners of events that pages emit (plugin:event|emit / emit_to).
  virtual ListenerId listen(std::string event, std::function<void(const Json& payload)> handler) = 0;
  virtual void unlisten(ListenerId id) = 0;

  // Runs `work` on the main thread at the next loop turn. Thread-safe.
  virtual void post(std::function<void()> work) = 0;
  // Runs `work` on the shared worker pool. Thread-safe.
  virtual void spawn(std::function<void()> work) = 0;
  // Runs `work` on the threads of a lane (see WorkLane); the shared pool where the
  // shell keeps none apart. Thread-safe.
  virtual void spawn_on(WorkLane lane, std::function<void()> work) {
    (void)lane;
    spawn(std::move(work));
  }

  // Leaves the message loop, gives every facility its exit notice, ends the process with `code`.
  virtual void exit(int code) = 0;
  // Starts the program again, from the same executable path and with the same
  // arguments, then ends this run like exit(0). Fails with the system's text when the
  // new process cannot be started; this run then goes on.
  virtual Result<void> restart() = 0;
  // True while the exit notices run because the display connection was lost: they
  // must not ask the display anything then (every request would fail).
  virtual bool display_lost() const { return false; }

  // The desktop's colour scheme as the application learned it. The pages' system
  // theme and windows without a theme of their own (Window::set_theme) follow it.
  virtual void set_desktop_theme(Theme) {}
  // The first page has started: the windows created with `wait_to_load` load theirs now.
  virtual void load_waiting_pages() {}

  StateRegistry& state() { return state_; }

 private:
  StateRegistry state_;
};

}  // namespace shell
