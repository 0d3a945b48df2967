// Which of GTK's theme variants (light or dark) the process draws its own
// surfaces with: file dialogs, message boxes, menus and popovers.
//
// GTK 3 keeps one theme per screen; a window cannot carry a variant of its own.
// So the theme a window asks for (only the main window ever asks; the quick
// panel draws nothing of GTK's own) is carried by the process-wide dark
// preference, and the dialogs and menus of that window follow it. Without such a
// choice the desktop's colour scheme decides, and without that GTK's own setting.
// WebKit reports the same preference to the pages as prefers-color-scheme; a page
// that chose a theme of its own does not read it, and one that follows the system
// hands the choice back here (nothing), so the pages always see the desktop's.
#pragma once

#include <optional>

#include "shell/window.h"

namespace shell {

class ThemePreference {
 public:
  // The desktop's colour scheme; nothing for "no preference".
  void set_desktop(std::optional<Theme> theme);
  // A window's own choice; nothing hands it back to the desktop.
  void set_window_choice(std::optional<Theme> theme);
  // What a window without a choice of its own shows.
  Theme desktop() const;

 private:
  void apply();

  std::optional<Theme> desktop_;
  std::optional<Theme> window_choice_;
  // GTK's own setting (settings.ini), read before the first change, put back when
  // neither the desktop nor a window has a say.
  std::optional<bool> gtk_own_prefers_dark_;
};

}  // namespace shell
