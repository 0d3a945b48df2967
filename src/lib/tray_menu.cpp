/*
 * Builds the tray icon from the app's configured icon and three menu entries, routing clicks and
 * choices to handle_tray_click and handle_tray_menu. One shared tray is kept in the app state
 * twice: as TrayIcon for visibility questions, and inside DrawerTrayItem for greying out the
 * quick-panel entry. Until create_tray_menu has run, the lookups here report false, drop the
 * callback, or fail with MissingState.
 */
#include "lib/tray_menu.h"

#include <stdexcept>
#include <utility>

#include "lib/desktop_platform.h"
#include "lib/setup.h"
#include "shell/error.h"
#include "shell/window_icon.h"

namespace brisklist {

void create_tray_menu(shell::App& app, DesktopPlatform& platform) {
  // Throwing here abandons the start.
  if (!app.config().icon) throw std::runtime_error("no default icon");
  // The tray takes its own reference to the pixbuf, so `icon` may release its reference when this
  // function returns.
  auto icon = shell::pixbuf_from_icon(*app.config().icon);
  desktop::TraySettings tray_settings;
  tray_settings.id = "brisklist-tray";
  tray_settings.tooltip = "素笺 - 点击打开主窗口，右键更多";
  tray_settings.icon = icon.get();
  tray_settings.entries = {{kQuickPanelItem, "显示抽屉"}, {kShowMainItem, "打开主窗口"}, {kQuitItem, "退出素笺"}};
  // These callbacks capture `app` by reference, so the app must outlive the tray.
  tray_settings.on_menu = [&app](const std::string& id) { handle_tray_menu(app, id); };
  tray_settings.on_left_click = [&app] { handle_tray_click(app); };
  auto tray = platform.create_tray(std::move(tray_settings));
  if (!tray) throw std::runtime_error(tray.error());
  // The tray becomes shared so that both state entries below hold the same object.
  std::shared_ptr<desktop::Tray> shared_tray(std::move(tray).value());

  auto drawer_item = std::make_shared<DrawerTrayItem>();
  drawer_item->item = DrawerTrayItem::Handle{shared_tray, kQuickPanelItem};
  app.state().manage(drawer_item);
  app.state().manage(std::make_shared<TrayIcon>(TrayIcon{shared_tray}));
}

bool tray_shown(shell::App& app) {
  auto icon = app.state().get<TrayIcon>();
  return icon && icon->tray && icon->tray->shown();
}

void when_tray_visibility_known(shell::App& app, std::function<void(bool)> then) {
  auto icon = app.state().get<TrayIcon>();
  // Without a tray, `then` is dropped and never called.
  if (!icon || !icon->tray) return;
  icon->tray->when_visibility_known(std::move(then));
}

void handle_tray_click(shell::App& app) { show_main_window(app); }

void handle_tray_menu(shell::App& app, const std::string& id) {
  // Unknown ids fall through and are ignored.
  if (id == kShowMainItem) show_main_window(app);
  else if (id == kQuitItem) app.exit(0);
  else if (id == kQuickPanelItem) shell::best_effort([&] { app.emit_to(kDrawerLabel, "drawer-show", nullptr); });
}

shell::Result<std::shared_ptr<DrawerTrayItem>> quick_panel_item(shell::App& app) {
  auto item = app.state().get<DrawerTrayItem>();
  if (!item) {
    return shell::fail(shell::missing_state_text("set_drawer_tray_item", "DrawerTrayItem"),
                       shell::ErrorKind::MissingState);
  }
  return item;
}

void set_quick_panel_item(DrawerTrayItem& item, bool enabled) {
  // try_to_lock skips the switch instead of waiting when another switch holds the mutex;
  // best_effort swallows a failing switch.
  std::unique_lock lock(item.mutex, std::try_to_lock);
  if (lock.owns_lock() && item.item) {
    shell::best_effort([&] { item.item->tray->set_item_enabled(item.item->id, enabled); });
  }
}

}  // namespace brisklist
