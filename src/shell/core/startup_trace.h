// Start-up milestones, for measuring how long the program takes to start, and the
// steps of the exit, for finding where one waits. Off unless the launch asks for it;
// then every milestone is one line on stderr:
//   startup-trace <epoch milliseconds, three decimals> <milestone>
// The clock is the wall clock (CLOCK_REALTIME), the one a launcher can read just
// before it starts the program and the one behind a page's performance.timeOrigin,
// so native and page milestones line up with the moment of the launch.
#pragma once

#include <string_view>

namespace shell {

class StartupTrace {
 public:
  StartupTrace() = default;  // off
  // On when the environment variable is set to a non-empty value other than "0".
  static StartupTrace from_environment(const char* variable);

  bool on() const { return on_; }
  void mark(std::string_view milestone) const;
  // A milestone whose moment was taken elsewhere (a page's own clock), in epoch ms.
  void mark_at(double epoch_ms, std::string_view milestone) const;

  static double now_epoch_ms();

 private:
  bool on_ = false;
};

}  // namespace shell
