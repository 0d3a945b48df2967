// The script injected at document start into every window's main frame: the bridge
// object window.__BRISKLIST_IPC__ and the drag-region mark.
#pragma once

#include <string>
#include <string_view>

namespace shell {

inline constexpr std::string_view kMessageHandler = "brisklist";

std::string bridge_script(std::string_view label);

}  // namespace shell
