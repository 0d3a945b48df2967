// The desktop's colour scheme (the XDG settings portal's "color-scheme") mirrored
// into GTK's dark preference, which WebKit reports to the pages as
// prefers-color-scheme. Without a portal, GTK's own setting stays in charge.
#pragma once

#include <memory>
#include <optional>

namespace brisklist::desktop {

// Portal values: 0 no preference, 1 prefer dark, 2 prefer light. Nothing for
// "no preference" or an unknown value: the GTK setting is then left alone.
std::optional<bool> prefers_dark_from_portal_value(unsigned value);

class ColorSchemeFollower {
 public:
  virtual ~ColorSchemeFollower() = default;
};

// Applies the portal's current value and follows its changes while the result lives.
std::unique_ptr<ColorSchemeFollower> follow_color_scheme();

}  // namespace brisklist::desktop
