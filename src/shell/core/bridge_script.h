// The script injected at document start into every window's main frame: the bridge
// object and the drag-region mark. The bridge's names come from the application's
// scheme, so pages of different applications never mistake each other's.
#pragma once

#include <string>
#include <string_view>

#include "shell/result.h"

namespace shell {

struct BridgeNames {
  std::string handler;  // window.webkit.messageHandlers.<handler>
  std::string global;   // the frozen bridge object, window.__<SCHEME>_IPC__
  std::string event;    // the CustomEvent that carries events to the page, "<scheme>:ipc"

  static BridgeNames for_scheme(std::string_view scheme);
};

std::string bridge_script(const BridgeNames& names, std::string_view label);

// How a refused call reaches the bridge: {"kind": "<ErrorKind>", "message": "…"}.
// The bridge rejects the page's call with an Error of that message, the kind set
// beside it as `error.kind`, so the page tests a kind, never the message's words.
std::string refusal_text(const Error& error);

}  // namespace shell
