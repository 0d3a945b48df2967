#include "setup.h"

namespace brisklist {

void setup_app(shell::App&) {}

void handle_window_event(shell::Window&, shell::WindowEvent&) {}

void handle_second_instance(shell::App&, std::vector<std::string>, std::string) {}

}  // namespace brisklist
