// The application's own commands (names without the "plugin:" prefix): the
// screen queries of the quick panel, backup file reading and writing, opening the
// main window at a task, the quick-panel tray item, the main window's theme and
// the three WebDAV transfers.
#pragma once

#include "shell/commands.h"

namespace brisklist {

void register_commands(shell::CommandRegistry& commands);

}  // namespace brisklist
