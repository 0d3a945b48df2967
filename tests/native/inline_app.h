// Just enough of an app for shell tests without a display: no windows, no events,
// posting runs at once and spawning runs on the caller's thread.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"

namespace testing_shell {

class InlineApp : public shell::App {
 public:
  const shell::ShellConfig& config() const override { return cfg; }
  shell::Window* window(std::string_view) override { return nullptr; }
  std::vector<shell::Window*> windows() override { return {}; }
  shell::Window& create_window(const shell::WindowOptions&) override { throw std::logic_error("no windows"); }
  std::vector<shell::Monitor> available_monitors() const override { return {}; }
  std::optional<shell::Monitor> primary_monitor() const override { return std::nullopt; }
  void emit(std::string_view, const shell::Json&) override {}
  bool emit_to(std::string_view, std::string_view, const shell::Json&) override { return false; }
  shell::ListenerId listen(std::string, std::function<void(const shell::Json&)>) override { return 0; }
  void unlisten(shell::ListenerId) override {}
  void post(std::function<void()> work) override { work(); }
  void spawn(std::function<void()> work) override { work(); }
  void exit(int) override {}
  shell::Result<void> restart() override { return {}; }
  shell::ShellConfig cfg;
};

}  // namespace testing_shell
