// The application's hooks into the window shell: the setup hook that creates the
// quick-panel window, the global shortcut and the tray, and the rules for closing
// windows, the shortcut and a second launch (the tray menu's own: tray_menu.h).
#pragma once

#include <string>
#include <vector>

#include "lib/platform/key_action.h"
#include "shell/app.h"
#include "shell/window.h"

namespace brisklist {

inline constexpr const char* kMainLabel = "main";
inline constexpr const char* kDrawerLabel = "drawer";

// How the program was started: by the user (or a program), or by the session at
// login, in the background: the tray icon and the quick panel's strip only, the
// main window too where no tray shows (nothing else could bring it up).
enum class StartKind { Launched, AtLogin };

// The aspects of the saved window state that the main window gets back at a start
// of this kind: a start at login restores everything but its showing.
unsigned restored_aspects(StartKind start);

// Runs once on the main thread after the main window exists; throws to abandon the start.
void setup_app(shell::App& app, StartKind start = StartKind::Launched);

// Every window event of every window (close requests included).
void handle_window_event(shell::App& app, shell::Window& window, shell::WindowEvent& event);

// A second launch of the program was handed over to this instance.
void handle_second_instance(shell::App& app, std::vector<std::string> args, std::string cwd);

// A registered global shortcut went down (true) or up (false).
void handle_global_shortcut(shell::App& app, desktop::KeyAction action);

// Shows, unminimizes and focuses the main window; every failure is ignored.
void show_main_window(shell::App& app);

// The quick-panel window as the setup hook creates it.
shell::WindowOptions drawer_window_options();
// What the window options cannot say: the quick panel is a dock window, which
// window managers leave where it is put, even mostly beyond the screen's edge.
void apply_drawer_look(shell::Window& drawer);

}  // namespace brisklist
