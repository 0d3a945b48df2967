// Start-up of the desktop program.
#pragma once

namespace brisklist {

// Assembles the window shell with its facilities and hooks, builds the configuration
// on its own thread and runs the message loop. Returns the process's exit code.
int run(int argc, char** argv);

}  // namespace brisklist
