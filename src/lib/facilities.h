// The shell facilities that sit on our desktop platform code: GTK dialogs,
// desktop notifications and start at login (an XDG autostart entry).
#pragma once

#include <memory>

#include "shell/facility.h"

typedef struct _WebKitWebView WebKitWebView;

namespace brisklist::desktop {

std::unique_ptr<shell::Facility> make_dialog_facility();
// A file input in the view's page opens our file chooser instead of the view's own:
// the program's title ("选择图片" for images), the input's accept as its filter, and
// the fitting of every dialog of ours.
void take_file_choosers(WebKitWebView* view);
std::unique_ptr<shell::Facility> make_notification_facility();
// Start at login: the entry starts the program with kLoginStartArgument. An entry an
// older version wrote without it gets it when the program starts.
std::unique_ptr<shell::Facility> make_autostart_facility();

// The one argument of the program's own: the start at login, which shows only the
// tray icon and the quick panel's strip.
inline constexpr const char* kLoginStartArgument = "--login-start";

}  // namespace brisklist::desktop
