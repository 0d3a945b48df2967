// The application's own commands (names without the "plugin:" prefix).
#pragma once

#include "shell/commands.h"

namespace brisklist {

void register_commands(shell::CommandRegistry& commands);

}  // namespace brisklist
