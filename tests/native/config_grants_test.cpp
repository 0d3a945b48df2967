// The grants must be exactly the list the pages were built against: a command
// missing breaks a page, a command too many widens what a page can reach.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "config/app_context.h"
#include "shell/permissions.h"

namespace {

using shell::Route;

// Transcribed by hand, facility by facility; must not be generated from the code.
const std::set<std::string> kGolden = [] {
  std::set<std::string> all;
  // Each entry reads "plugin:<facility>|<command>", so add("process", {"restart"}) yields
  // "plugin:process|restart". A name written twice counts once in the set, which the size check in
  // the test catches.
  auto add = [&](const std::string& facility, std::initializer_list<const char*> commands) {
    for (const char* c : commands) all.insert("plugin:" + facility + "|" + c);
  };
  add("app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
              "version", "shell_version"});
  add("autostart", {"disable", "enable", "is_enabled"});
  add("dialog", {"message", "open", "save"});
  add("event", {"emit", "emit_to", "listen", "unlisten"});
  add("image", {"from_bytes", "from_path", "new", "rgba", "size"});
  add("menu", {"append",
               "create_default",
               "get",
               "insert",
               "is_checked",
               "is_enabled",
               "items",
               "new",
               "popup",
               "prepend",
               "remove",
               "remove_at",
               "set_accelerator",
               "set_as_app_menu",
               "set_as_help_menu_for_nsapp",
               "set_as_window_menu",
               "set_as_windows_menu_for_nsapp",
               "set_checked",
               "set_enabled",
               "set_icon",
               "set_text",
               "text"});
  add("notification", {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
                       "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
                       "register_action_types", "register_listener", "remove_active", "request_permission", "show"});
  add("path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"});
  // Only restart is granted here; exit stays out, as the Refused cases in the table below require.
  add("process", {"restart"});
  add("resources", {"close"});
  add("sql", {"begin", "close", "commit", "execute", "load", "rollback", "select"});
  add("tray",
      {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
       "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"});
  add("updater", {"check", "download", "download_and_install", "install"});
  add("webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"});
  add("window", {"activity_name",
                 "available_monitors",
                 "close",
                 "current_monitor",
                 "cursor_position",
                 "get_all_windows",
                 "hide",
                 "inner_position",
                 "inner_size",
                 "internal_toggle_maximize",
                 "is_always_on_top",
                 "is_closable",
                 "is_decorated",
                 "is_enabled",
                 "is_focused",
                 "is_fullscreen",
                 "is_maximizable",
                 "is_maximized",
                 "is_minimizable",
                 "is_minimized",
                 "is_resizable",
                 "is_visible",
                 "minimize",
                 "monitor_from_point",
                 "outer_position",
                 "outer_size",
                 "primary_monitor",
                 "scale_factor",
                 "scene_identifier",
                 "set_focus",
                 "set_position",
                 "set_size",
                 "show",
                 "start_dragging",
                 "theme",
                 "title",
                 "toggle_maximize"});
  return all;
}();

const shell::ShellConfig& context() {
  // Built once, on first use, and shared by every test in the file; only its shell configuration
  // is handed out.
  static const brisklist::AppContext ctx = brisklist::make_generated_context({});
  return ctx.shell;
}

TEST(Grants, AreExactlyTheGoldenListForBothWindows) {
  // The transcribed count: app 8, autostart 3, dialog 3, event 4, image 5, menu 22, notification
  // 16, path 8, process 1, resources 1, sql 7, tray 12, updater 4, webview 4, window 37, making
  // 135. A dropped or doubled line changes it.
  ASSERT_EQ(kGolden.size(), 135u);
  std::set<std::string> granted;
  // The grants map each command name to the window labels allowed to call it.
  for (const auto& [name, windows] : context().grants) {
    granted.insert(name);
    // The vector comparison is order-sensitive, so every command must list exactly these two
    // labels in this order.
    EXPECT_EQ(windows, (std::vector<std::string>{"drawer", "main"})) << name;
  }
  // Set equality fails both when a command is missing and when one is granted too many.
  EXPECT_EQ(granted, kGolden);
}

// One row of the permission table: the command, the calling window's label, whether the page comes
// from the app's own origin, and the route the check must give.
struct Case {
  const char* command;
  const char* label;
  bool ours;
  Route route;
};

class PermissionTable : public ::testing::TestWithParam<Case> {};

TEST_P(PermissionTable, Routes) {
  const Case& c = GetParam();
  // The ours flag selects PageOrigin::Ours, and its absence selects Foreign.
  auto verdict = shell::check_permission(context(), c.command, c.label,
                                         c.ours ? shell::PageOrigin::Ours : shell::PageOrigin::Foreign);
  EXPECT_EQ(verdict.route, c.route) << c.command << " on " << c.label;
  // The refusal text is checked only for the two refusing routes; for the others only the route is
  // compared.
  if (c.route == Route::Refused) {
    EXPECT_EQ(verdict.refusal, std::string(c.command) + " not allowed on window \"" + c.label + "\"");
  }
  if (c.route == Route::ForeignOrigin) {
    EXPECT_EQ(verdict.refusal, std::string(c.command) + " not allowed: the page is not from brisklist://app");
  }
}

// The last three cases require the origin to be judged first: a foreign page gets ForeignOrigin
// even for a granted command, an application command, or a command that would otherwise be
// Refused.
INSTANTIATE_TEST_SUITE_P(Cases, PermissionTable,
                         ::testing::Values(Case{"plugin:sql|select", "main", true, Route::Facility},
                                           Case{"plugin:sql|select", "drawer", true, Route::Facility},
                                           Case{"plugin:window|set_focus", "drawer", true, Route::Facility},
                                           Case{"plugin:process|restart", "main", true, Route::Facility},
                                           // Not granted: exit, window commands outside the list, whole facilities.
                                           Case{"plugin:process|exit", "main", true, Route::Refused},
                                           Case{"plugin:process|exit", "drawer", true, Route::Refused},
                                           Case{"plugin:window|set_always_on_top", "main", true, Route::Refused},
                                           Case{"plugin:window|set_always_on_top", "drawer", true, Route::Refused},
                                           Case{"plugin:window|create", "main", true, Route::Refused},
                                           Case{"plugin:window|maximize", "main", true, Route::Refused},
                                           Case{"plugin:global-shortcut|register", "main", true, Route::Refused},
                                           Case{"plugin:window-state|restore_state", "main", true, Route::Refused},
                                           Case{"plugin:log|log", "main", true, Route::Refused},
                                           Case{"plugin:app|show", "main", true, Route::Refused},
                                           // Names are matched exactly.
                                           Case{"plugin:sql|Select", "main", true, Route::Refused},
                                           Case{"plugin:sql|select ", "main", true, Route::Refused},
                                           // Only our two windows hold grants.
                                           Case{"plugin:sql|select", "other", true, Route::Refused},
                                           Case{"plugin:sql|select", "", true, Route::Refused},
                                           // The application's own commands need no grant, from either window.
                                           Case{"cursor_pos", "main", true, Route::Application},
                                           Case{"cursor_pos", "drawer", true, Route::Application},
                                           Case{"webdav_check", "drawer", true, Route::Application},
                                           // Nothing from a page of another origin, granted or not.
                                           Case{"plugin:sql|select", "main", false, Route::ForeignOrigin},
                                           Case{"cursor_pos", "main", false, Route::ForeignOrigin},
                                           Case{"plugin:process|exit", "drawer", false, Route::ForeignOrigin}));

// What the program starts with: its data lives under the identifier's folders, the
// main window opens hidden and frameless at its minimum-respecting size, and every
// page is served under the policy with the native transport in connect-src.
TEST(Configuration, StartsTheMainWindowAndServesPagesUnderThePolicy) {
  const auto& cfg = context();
  EXPECT_EQ(cfg.identifier, "com.brisklist.desktop");
  EXPECT_EQ(cfg.origin(), "brisklist://app");
  // Exactly one window is configured; the drawer label in the grants names no window of this list.
  ASSERT_EQ(cfg.windows.size(), 1u);
  const auto& w = cfg.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "素笺 · 待办");
  // The configured size must be no smaller than the minimum; the minimum is dereferenced, so these
  // lines expect one to be set.
  EXPECT_GE(w.width, *w.min_width);
  EXPECT_GE(w.height, *w.min_height);
  EXPECT_FALSE(w.visible) << "shown by the page once it has drawn";
  EXPECT_FALSE(w.decorations) << "the page draws its own title bar";
  EXPECT_EQ(cfg.content_security_policy.rfind(
                "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
                "img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self' ipc: http://",
                0),
            0u);
  ASSERT_TRUE(cfg.icon.has_value());
  // The check is exact here: width × height × 4 bytes, so a 32×32 icon has exactly 4096.
  // pixbuf_from_icon would also accept a longer buffer.
  EXPECT_EQ(cfg.icon->rgba.size(), std::size_t(cfg.icon->width * cfg.icon->height * 4));
}

}  // namespace
