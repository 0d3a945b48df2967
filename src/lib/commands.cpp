#include "commands.h"

namespace brisklist {

void register_commands(shell::CommandRegistry&) {}

}  // namespace brisklist
