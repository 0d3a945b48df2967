// The application's hooks into the window shell.
#pragma once

#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/window.h"

namespace brisklist {

// Runs once on the main thread after the main window exists; throws to abandon the start.
void setup_app(shell::App& app);

// Every window event of every window (close requests included).
void handle_window_event(shell::Window& window, shell::WindowEvent& event);

// A second launch of the program was handed over to this instance.
void handle_second_instance(shell::App& app, std::vector<std::string> args, std::string cwd);

}  // namespace brisklist
