// Which of GTK's theme variants (light or dark) the process draws its own
// surfaces with: file dialogs, message boxes, menus and popovers.
//
// Two inputs with different reach. The desktop's colour scheme goes into GTK's
// process-wide dark preference, which WebKit also reports to the pages as
// prefers-color-scheme. A window's own theme (only the main window ever sets one)
// must not reach the pages that way: a page that chose "light" would otherwise
// turn the other page's "follow the system" light as well. GTK 3 keeps one theme
// per screen, so that choice is carried by the chosen variant's style sheet on
// the screen, above the theme: GTK's own surfaces follow it, while the pages
// (which WebKit draws itself) and prefers-color-scheme stay with the desktop.
#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "shell/window.h"

namespace shell {

class ThemePreference {
 public:
  ThemePreference() = default;
  ThemePreference(const ThemePreference&) = delete;
  ThemePreference& operator=(const ThemePreference&) = delete;
  ~ThemePreference();

  // The desktop's colour scheme.
  void set_desktop(Theme theme);
  // A window's own choice; nothing hands GTK's surfaces back to the desktop's.
  void set_window_choice(std::optional<Theme> theme);
  // What a window without a choice of its own shows: the desktop's scheme.
  Theme desktop() const;
  // Parses both variants' style sheets when the interface thread is idle. Parsing
  // one takes about 27 ms, and a page states its window's choice while it starts,
  // when every request of that page waits for this same thread.
  static void prepare();

 private:
  GtkStyleProvider* chosen_ = nullptr;  // owned by GTK (named providers are cached)
};

}  // namespace shell
