// Whether a toplevel still has the keyboard focus, as the X server tells it.
//
// A keyboard grab (a global shortcut, ours or another program's, pressed while
// one of our windows has the keyboard) makes GDK report a focus-out, though the
// focus stays where it was, and a focus-in once the key is released. Pages that
// act on a lost focus (the quick panel closes on it) must not take that for the
// user going elsewhere; the shell asks the server before it tells them.
#pragma once

#include <gtk/gtk.h>

namespace shell {

// True when the input focus is on `window`'s toplevel or a window inside it. False
// when it is elsewhere, or when this cannot be told (not X11): the focus-out holds.
bool keeps_keyboard_focus(GdkWindow* window);

}  // namespace shell
