// The tray icon's menu, in one place: its items, the rules for choosing them and
// for a click on the icon, and the quick-panel item that the main page greys out
// or enables. The tray widget itself (GTK menu, StatusNotifier or XEmbed icon) is
// the platform's (platform/tray.h); this is what the application puts in it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "lib/platform/tray.h"
#include "shell/app.h"
#include "shell/result.h"

namespace brisklist {

class DesktopPlatform;

// The menu's items, top to bottom.
inline constexpr const char* kQuickPanelItem = "bl-drawer";
inline constexpr const char* kShowMainItem = "bl-show";
inline constexpr const char* kQuitItem = "bl-quit";

// The tray icon, kept alive for the whole run.
struct TrayIcon {
  std::shared_ptr<desktop::Tray> tray;
};

// The quick-panel item of the tray menu, set once when the menu is made and only
// ever switched on or off by set_quick_panel_item.
struct DrawerTrayItem {
  struct Handle {
    std::shared_ptr<desktop::Tray> tray;
    std::string id;
  };
  std::mutex mutex;
  std::optional<Handle> item;
};

// Makes the tray icon with its menu and keeps both in the app's state; throws when
// the platform cannot make one (the start is abandoned).
void create_tray_menu(shell::App& app, DesktopPlatform& platform);

// Whether the icon can be seen now (a tray or a StatusNotifier host shows it).
bool tray_shown(shell::App& app);
// `then(can_be_seen)` once the desktop has answered whether the icon can be seen;
// never called when there is no tray icon.
void when_tray_visibility_known(shell::App& app, std::function<void(bool)> then);

// A left click released over the icon, and a chosen menu item.
void handle_tray_click(shell::App& app);
void handle_tray_menu(shell::App& app, const std::string& id);

// The quick-panel item, once the menu exists (MissingState before).
shell::Result<std::shared_ptr<DrawerTrayItem>> quick_panel_item(shell::App& app);
// Greys out or enables it; a switch that would wait on another one in progress is skipped.
void set_quick_panel_item(DrawerTrayItem& item, bool enabled);

}  // namespace brisklist
