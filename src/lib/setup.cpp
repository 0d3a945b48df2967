#include "lib/setup.h"

#include <exception>

#include "lib/backup_transfers.h"
#include "lib/desktop_platform.h"
#include "lib/facilities.h"
#include "lib/tray_menu.h"
#include "shell/window_state.h"

namespace brisklist {
namespace {

using shell::best_effort;

void send_to_drawer(shell::App& app, const char* event) {
  best_effort([&] { app.emit_to(kDrawerLabel, event, nullptr); });
}

std::shared_ptr<DesktopPlatform> platform_of(shell::App& app) {
  auto platform = app.state().get<DesktopPlatform>();
  if (!platform) {
    app.state().manage<DesktopPlatform>(make_x11_platform());
    platform = app.state().get<DesktopPlatform>();
  }
  return platform;
}

// No tray to click means no way back to a main window that was saved hidden. The
// desktop answers asynchronously; the rule applies when it does.
void show_main_without_tray(shell::App& app) {
  when_tray_visibility_known(app, [&app](bool can_be_seen) {
    shell::Window* main = app.window(kMainLabel);
    if (main && !main->is_visible() && !can_be_seen) show_main_window(app);
  });
}

// Once more, after every facility had its turn; a failure keeps the defaults.
void restore_main_window(shell::App& app, StartKind start) {
  shell::Window* main = app.window(kMainLabel);
  auto window_state = app.state().get<shell::WindowStateFacility>();
  if (main && window_state) best_effort([&] { window_state->restore(*main, restored_aspects(start)); });
}

}  // namespace

unsigned restored_aspects(StartKind start) {
  // Everything but the decorations, which the configuration fixes.
  const unsigned all = shell::kStateSize | shell::kStatePosition | shell::kStateMaximized | shell::kStateVisible |
                       shell::kStateFullscreen;
  return start == StartKind::AtLogin ? all & ~shell::kStateVisible : all;
}

void show_main_window(shell::App& app) {
  shell::Window* main = app.window(kMainLabel);
  if (!main) return;
  best_effort([&] { main->show(); });
  best_effort([&] { main->unminimize(); });
  best_effort([&] { main->set_focus(); });
}

void setup_app(shell::App& app, StartKind start) {
  auto platform = platform_of(app);
  // First, so a termination during the rest of the start still ends cleanly.
  platform->on_terminate([&app] { app.exit(0); });
  // Early; the answer arrives later and is applied then, so the start never waits for the bus.
  // "No preference" leaves the last choice in place rather than guessing.
  platform->follow_desktop_color_scheme([&app](std::optional<bool> dark) {
    if (dark) app.set_desktop_theme(*dark ? shell::Theme::Dark : shell::Theme::Light);
  });

  restore_main_window(app, start);
  shell::Window& drawer = app.create_window(drawer_window_options());
  apply_drawer_look(drawer);
  for (shell::Window* window : {app.window(kMainLabel), &drawer}) {
    if (WebKitWebView* view = window ? window->web_view() : nullptr) desktop::take_file_choosers(view);
  }
  // Never fatal: the tray and the quick panel's edge strip still open the panel.
  platform->register_shortcut({"Ctrl+Shift+L", "Ctrl+Alt+L"},
                              [&app](desktop::KeyAction action) { handle_global_shortcut(app, action); });
  create_tray_menu(app, *platform);
  show_main_without_tray(app);
}

// Closing the main window hides it to the tray; where no tray shows the icon (a
// desktop without one, or none yet), nothing could bring it back or end the
// program, so closing it quits as "退出素笺" does. Asked at each close: a tray
// that came or went since the start counts.
void handle_window_event(shell::App& app, shell::Window& window, shell::WindowEvent& event) {
  // A page that loads anew leaves the backups it carried half way.
  if (event.kind == shell::WindowEventKind::PageLoaded) drop_backup_transfers(app, window.label());
  if (event.kind != shell::WindowEventKind::CloseRequested) return;
  event.prevent_close();
  if (window.label() == kMainLabel && !tray_shown(app)) {
    app.exit(0);
    return;
  }
  best_effort([&] { window.hide(); });
  if (window.label() == kMainLabel) send_to_drawer(app, "drawer-restore");
}

void handle_second_instance(shell::App& app, std::vector<std::string>, std::string) {
  send_to_drawer(app, "drawer-show");
  show_main_without_tray(app);
}

void handle_global_shortcut(shell::App& app, desktop::KeyAction action) {
  if (action == desktop::KeyAction::Press) send_to_drawer(app, "drawer-toggle");
}

}  // namespace brisklist
