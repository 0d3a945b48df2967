// What a global shortcut's key did; kept apart so that callers need no X11 header.
#pragma once

namespace brisklist::desktop {

enum class KeyAction { Press, Release };

}  // namespace brisklist::desktop
