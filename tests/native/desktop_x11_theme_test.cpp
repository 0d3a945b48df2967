// Light and dark: the desktop portal's colour scheme, and the window's chosen theme
// on GTK's own surfaces.
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lib/color_scheme.h"
#include "shell/theme_preference.h"

#include "desktop_x11_support.h"

using namespace brisklist::desktop;
using namespace x11_test;

namespace {

// The desktop portal's colour scheme, answered late: applied when it comes.
TEST(ColorSchemeTest, APortalAnswerThatComesLateIsStillApplied) {
  std::atomic<unsigned> scheme = 1;  // prefer dark
  FakeBusService portal("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                        R"(<node><interface name="org.freedesktop.portal.Settings">
        <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/>
          <arg type="v" direction="out"/></method>
        <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/>
          <arg type="v" direction="out"/></method>
      </interface></node>)",
                        [&](const std::string& method, GVariant*, const std::string&) -> GVariant* {
                          std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the portal is still starting
                          GVariant* value = g_variant_new_uint32(scheme);
                          return g_variant_new("(v)", method == "Read" ? g_variant_new_variant(value) : value);
                        });
  std::vector<std::optional<bool>> seen;
  auto follower = brisklist::desktop::follow_color_scheme([&](std::optional<bool> dark) { seen.push_back(dark); });
  EXPECT_TRUE(seen.empty()) << "nothing is waited for";
  ASSERT_TRUE(pump_until([&] { return !seen.empty(); }, 4000));
  EXPECT_EQ(seen, std::vector<std::optional<bool>>{true});
}

// Whether GTK draws a widget from the dark variant of its theme: light text.
bool drawn_dark(GtkWidget* widget) {
  GdkRGBA text{};
  gtk_style_context_get_color(gtk_widget_get_style_context(widget), GTK_STATE_FLAG_NORMAL, &text);
  return 0.2126 * text.red + 0.7152 * text.green + 0.0722 * text.blue > 0.5;
}

bool gtk_prefers_dark() {
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark;
}

// A window's theme shows on GTK's own surfaces (its file dialogs and menus) while
// the preference the pages read as prefers-color-scheme stays the desktop's.
TEST(WindowThemeTest, DialogsAndMenusFollowTheChosenThemeAndThePagesTheDesktop) {
  using shell::Theme;
  struct Case {
    Theme desktop;
    std::optional<Theme> window;
    bool dark;
  } cases[] = {
      {Theme::Light, Theme::Dark, true},   {Theme::Dark, Theme::Light, false}, {Theme::Dark, Theme::Dark, true},
      {Theme::Light, std::nullopt, false}, {Theme::Dark, std::nullopt, true},
  };
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new("t", nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "取消", GTK_RESPONSE_CANCEL, nullptr);
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_menu_item_new_with_label("打开主窗口"));
  for (const auto& c : cases) {
    const std::string name = std::string(c.desktop == Theme::Dark ? "dark" : "light") + " desktop, window " +
                             (c.window ? (*c.window == Theme::Dark ? "dark" : "light") : "following");
    {
      shell::ThemePreference preference;
      preference.set_desktop(c.desktop);
      preference.set_window_choice(c.window);
      pump_for(20);
      EXPECT_EQ(drawn_dark(dialog), c.dark) << name;
      EXPECT_EQ(drawn_dark(menu), c.dark) << name;
      EXPECT_EQ(gtk_prefers_dark(), c.desktop == Theme::Dark) << name;
      EXPECT_EQ(preference.desktop(), c.desktop) << name;
    }
    // Gone with its owner: back to the desktop's.
    pump_for(20);
    EXPECT_EQ(drawn_dark(dialog), c.desktop == Theme::Dark) << name;
  }
  shell::ThemePreference().set_desktop(Theme::Light);
  gtk_widget_destroy(dialog);
  gtk_widget_destroy(menu);
}

}  // namespace
