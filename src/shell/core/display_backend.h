// The shell works under X11 only: cursor queries, key grabs, window moves and the
// full-screen test all go through X. GTK picks Wayland before X11 when both are
// there, and under Wayland those calls answer nothing or are ignored, so X11
// (XWayland in a Wayland session) is chosen before GTK starts.
#pragma once

namespace shell {

// Allows only GDK's X11 backend, unless the user chose one with GDK_BACKEND.
// Must run before GTK opens its display.
void choose_display_backend();

}  // namespace shell
