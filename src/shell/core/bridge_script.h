// The script injected at document start into every window's main frame: the bridge
// object and the drag-region mark. The bridge's names come from the application's
// scheme, so pages of different applications never mistake each other's.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "shell/result.h"

namespace shell {

struct BridgeNames {
  std::string handler;  // window.webkit.messageHandlers.<handler>
  std::string global;   // the frozen bridge object, window.__<SCHEME>_IPC__
  std::string event;    // the CustomEvent that carries events to the page, "<scheme>:ipc"
  std::string channel;  // "<scheme>://app/__bridge__/": large requests and replies (below)

  static BridgeNames for_scheme(std::string_view scheme);
};

// Large texts do not travel as script messages: the main thread would copy each
// one whole (a request's text is converted there at some 10 to 40 ms per MiB). A
// request longer than this many UTF-16 units is posted as the body of a request
// to `channel` + "request" instead, read and parsed on a thread of its own and
// kept for the page under an id (PageScoped); the script message then names only
// that id. The shell refuses a longer script message before converting it.
inline constexpr std::size_t kInlineRequestChars = std::size_t(256) << 10;
// A reply longer than this many bytes is kept for the page the same way, and the
// script message answers {reply: id, parts: n}; the bridge then asks for the n
// parts one after another, each a script message {reply: id} answered with the
// next part of at most this size. Between two parts the main loop turns: no
// reply is copied there in one piece, and other pages' calls are answered in
// between. (A reply streamed through the scheme instead goes to the page in 8 KiB
// messages that hold up every other answer behind them: measured worse.)
inline constexpr std::size_t kInlineReplyBytes = std::size_t(1) << 20;
// The path under the origin where `channel` lies: never an asset's.
inline constexpr std::string_view kChannelPath = "/__bridge__/";

std::string bridge_script(const BridgeNames& names, std::string_view label);

// How a refused call reaches the bridge: {"kind": "<ErrorKind>", "message": "…"}.
// The bridge rejects the page's call with an Error of that message, the kind set
// beside it as `error.kind`, so the page tests a kind, never the message's words.
std::string refusal_text(const Error& error);

}  // namespace shell
