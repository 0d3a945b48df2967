#include "shell/theme_preference.h"

#include <string>

#include "shell/glib_ptr.h"
#include "shell/monitors.h"

namespace shell {
namespace {

constexpr const char* kPreferDark = "gtk-application-prefer-dark-theme";

// Just above the theme GtkSettings loads (which sits at the settings priority, not
// the theme priority), below the application's sheets and the user's own gtk.css.
constexpr guint kChosenVariantPriority = GTK_STYLE_PROVIDER_PRIORITY_SETTINGS + 1;

std::string current_theme_name(GtkSettings* settings) {
  gchar* raw_name = nullptr;
  g_object_get(settings, "gtk-theme-name", &raw_name, nullptr);
  GCharPtr name(raw_name);
  return name ? name.get() : "Adwaita";
}

// GTK keeps every named provider it has parsed, so asking for one is all it takes.
gboolean parse_variant(gpointer variant) {
  if (GtkSettings* settings = gtk_settings_get_default()) {
    gtk_css_provider_get_named(current_theme_name(settings).c_str(), static_cast<const char*>(variant));
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

void ThemePreference::prepare() {
  // One idle turn per variant, so whatever else is waiting gets its turn in between.
  static constexpr const char* kDark = "dark";
  g_idle_add_full(G_PRIORITY_LOW, parse_variant, nullptr, nullptr);
  g_idle_add_full(G_PRIORITY_LOW, parse_variant, const_cast<char*>(kDark), nullptr);
}

ThemePreference::~ThemePreference() { set_window_choice(std::nullopt); }

void ThemePreference::set_desktop(Theme theme) {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  const gboolean dark = theme == Theme::Dark ? TRUE : FALSE;
  gboolean now = FALSE;
  g_object_get(settings, kPreferDark, &now, nullptr);
  // Setting it reloads every widget's style; only when it changes.
  if (now != dark) g_object_set(settings, kPreferDark, dark, nullptr);
}

void ThemePreference::set_window_choice(std::optional<Theme> theme) {
  GdkScreen* screen = gdk_screen_get_default();
  if (!screen) return;
  if (chosen_) gtk_style_context_remove_provider_for_screen(screen, chosen_);
  chosen_ = nullptr;
  if (!theme) return;
  GtkCssProvider* variant = gtk_css_provider_get_named(current_theme_name(gtk_settings_get_default()).c_str(),
                                                       *theme == Theme::Dark ? "dark" : nullptr);
  if (!variant) return;
  chosen_ = GTK_STYLE_PROVIDER(variant);
  gtk_style_context_add_provider_for_screen(screen, chosen_, kChosenVariantPriority);
}

Theme ThemePreference::desktop() const { return system_theme(); }

}  // namespace shell
