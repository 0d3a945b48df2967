// The shell facilities that sit on our desktop platform code: GTK dialogs,
// desktop notifications and start at login (an XDG autostart entry).
#pragma once

#include <memory>

#include "shell/facility.h"

namespace brisklist::desktop {

std::unique_ptr<shell::Facility> make_dialog_facility();
std::unique_ptr<shell::Facility> make_notification_facility();
std::unique_ptr<shell::Facility> make_autostart_facility();

}  // namespace brisklist::desktop
