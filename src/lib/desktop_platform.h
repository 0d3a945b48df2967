// What the window rules and native commands need from the desktop beyond the
// window shell: the global shortcut, the tray, the screen queries, the colour
// scheme and the termination signal. One X11 implementation; tests put a fake
// into the app's state registry before the setup hook runs.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/platform/key_action.h"
#include "lib/platform/tray.h"
#include "shell/result.h"

namespace brisklist {

class DesktopPlatform {
 public:
  virtual ~DesktopPlatform() = default;

  // Registers the first combination no other program holds; the registered text,
  // or nothing when every one is taken. `on_key` gets true on a press, false on the release.
  virtual std::optional<std::string> register_shortcut(const std::vector<std::string>& texts,
                                                       std::function<void(desktop::KeyAction)> on_key) = 0;
  virtual shell::Result<std::unique_ptr<desktop::Tray>> create_tray(desktop::TraySettings settings) = 0;

  virtual std::array<int, 2> cursor_position() = 0;
  virtual bool foreground_fullscreen() = 0;

  // Follows the desktop's colour scheme: `on_change` gets true for dark, false for
  // light, nothing for no preference; asynchronously, the first answer included.
  virtual void follow_desktop_color_scheme(std::function<void(std::optional<bool> dark)> on_change) = 0;
  // Runs `handler` on the main loop when the process is asked to terminate (SIGTERM, SIGINT).
  virtual void on_terminate(std::function<void()> handler) = 0;
};

std::shared_ptr<DesktopPlatform> make_x11_platform();

}  // namespace brisklist
