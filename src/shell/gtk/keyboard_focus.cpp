#include "shell/keyboard_focus.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace shell {

bool keeps_keyboard_focus(GdkWindow* window) {
  if (!window || !GDK_IS_X11_WINDOW(window)) return false;
  GdkDisplay* display = gdk_window_get_display(window);
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  const ::Window own = GDK_WINDOW_XID(gdk_window_get_toplevel(window));
  // The focus may sit on a window inside the toplevel (GDK's own focus window), and
  // any window on the way up may be gone by now.
  constexpr int kMaxDepth = 64;
  bool ours = false;
  gdk_x11_display_error_trap_push(display);
  ::Window focus = None;
  int revert = 0;
  XGetInputFocus(xdisplay, &focus, &revert);
  for (int depth = 0; depth < kMaxDepth && focus != None && focus != PointerRoot; ++depth) {
    if (focus == own) {
      ours = true;
      break;
    }
    ::Window root = None, parent = None;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(xdisplay, focus, &root, &parent, &children, &count)) break;
    if (children) XFree(children);
    if (parent == None || parent == root) break;
    focus = parent;
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  return ours;
}

}  // namespace shell
