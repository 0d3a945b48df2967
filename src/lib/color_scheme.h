// The desktop's colour scheme (the XDG settings portal's "color-scheme"), asked
// and followed on D-Bus asynchronously: the interface thread never waits for the
// portal (which may have to be started first), and the value is applied when the
// answer comes. Without a portal nothing is reported and GTK's own setting stays.
#pragma once

#include <functional>
#include <memory>
#include <optional>

namespace brisklist::desktop {

// Portal values: 0 no preference, 1 prefer dark, 2 prefer light. Nothing for
// "no preference" or an unknown value.
std::optional<bool> prefers_dark_from_portal_value(unsigned value);

class ColorSchemeFollower {
 public:
  virtual ~ColorSchemeFollower() = default;
};

// Reports the portal's current value and its changes to `on_change` (on the main
// loop) while the result lives.
std::unique_ptr<ColorSchemeFollower> follow_color_scheme(std::function<void(std::optional<bool> dark)> on_change);

}  // namespace brisklist::desktop
