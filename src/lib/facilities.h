// The shell facilities that sit on our desktop platform code: GTK dialogs,
// desktop notifications and start at login (an XDG autostart entry).
#pragma once

#include <memory>

#include "shell/facility.h"

namespace brisklist::desktop {

std::unique_ptr<shell::Facility> make_dialog_facility();
std::unique_ptr<shell::Facility> make_notification_facility();
// Start at login: the entry starts the program with kLoginStartArgument. An entry an
// older version wrote without it gets it when the program starts.
std::unique_ptr<shell::Facility> make_autostart_facility();

// The one argument of the program's own: the start at login, which shows only the
// tray icon and the quick panel's strip.
inline constexpr const char* kLoginStartArgument = "--login-start";

}  // namespace brisklist::desktop
