#include "shell/theme_preference.h"

#include <gtk/gtk.h>

#include "shell/monitors.h"

namespace shell {
namespace {

constexpr const char* kPreferDark = "gtk-application-prefer-dark-theme";

}  // namespace

void ThemePreference::set_desktop(std::optional<Theme> theme) {
  desktop_ = theme;
  apply();
}

void ThemePreference::set_window_choice(std::optional<Theme> theme) {
  window_choice_ = theme;
  apply();
}

Theme ThemePreference::desktop() const {
  if (desktop_) return *desktop_;
  // Without a window's choice GTK's setting is still its own.
  if (!window_choice_) return system_theme();
  return gtk_own_prefers_dark_.value_or(false) ? Theme::Dark : Theme::Light;
}

void ThemePreference::apply() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  if (!gtk_own_prefers_dark_) {
    gboolean own = FALSE;
    g_object_get(settings, kPreferDark, &own, nullptr);
    gtk_own_prefers_dark_ = own != FALSE;
  }
  std::optional<Theme> wanted = window_choice_ ? window_choice_ : desktop_;
  const bool dark = wanted ? *wanted == Theme::Dark : *gtk_own_prefers_dark_;
  gboolean now = FALSE;
  g_object_get(settings, kPreferDark, &now, nullptr);
  // Setting it reloads the theme of every widget; only when it changes.
  if ((now != FALSE) != dark) g_object_set(settings, kPreferDark, dark ? TRUE : FALSE, nullptr);
}

}  // namespace shell
