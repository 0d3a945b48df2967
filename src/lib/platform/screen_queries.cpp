#include "lib/platform/screen_queries.h"

// Before Xlib, whose macros (None, Status) the JSON header would meet.
#include "shell/geometry.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <memory>

namespace brisklist::desktop {
namespace {

struct XFreeDeleter {
  void operator()(void* p) const {
    if (p) XFree(p);
  }
};
template <typename T>
using XPtr = std::unique_ptr<T, XFreeDeleter>;

// Reads a property of 32-bit items; Xlib hands them back as longs.
std::vector<unsigned long> read_cardinals(Display* display, Window window, Atom property, Atom type) {
  Atom actual_type = None;
  int actual_format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* raw = nullptr;
  // Window types and states are short lists; more than this many items is never read.
  constexpr long kMaxItems = 64;
  constexpr int kItemBits = 32;
  int status = XGetWindowProperty(display, window, property, 0, kMaxItems, False, type, &actual_type, &actual_format,
                                  &count, &remaining, &raw);
  XPtr<unsigned char> data(raw);
  if (status != Success || actual_format != kItemBits || !data) return {};
  auto* items = reinterpret_cast<unsigned long*>(data.get());
  return std::vector<unsigned long>(items, items + count);
}

bool has_atom(Display* display, Window window, const char* property, const char* value) {
  Atom property_atom = XInternAtom(display, property, False);
  Atom wanted = XInternAtom(display, value, False);
  for (unsigned long a : read_cardinals(display, window, property_atom, XA_ATOM))
    if (a == wanted) return true;
  return false;
}

bool is_desktop_window(Display* display, Window window) {
  return has_atom(display, window, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP");
}

bool is_dock_window(Display* display, Window window) {
  return has_atom(display, window, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DOCK");
}

// The topmost window the window manager stacks that is an application's: no dock,
// no desktop, not minimized. None when there is none or the manager keeps no list.
Window topmost_application(Display* display, Window root) {
  Atom stacking = XInternAtom(display, "_NET_CLIENT_LIST_STACKING", False);
  auto windows = read_cardinals(display, root, stacking, XA_WINDOW);
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    Window w = static_cast<Window>(*it);
    if (is_dock_window(display, w) || is_desktop_window(display, w)) continue;
    if (has_atom(display, w, "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN")) continue;
    return w;
  }
  return None;
}

// The ancestor that is a direct child of the root: the frame under a
// reparenting window manager, the window itself without one.
Window top_level_of(Display* display, Window window, Window root) {
  // A deeper chain than this only comes from a broken tree; give up rather than loop.
  constexpr int kMaxDepth = 64;
  Window current = window;
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    Window found_root = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, current, &found_root, &parent, &children, &count)) return None;
    XPtr<Window> owned(children);
    if (parent == root || parent == None) return current;
    current = parent;
  }
  return None;
}

}  // namespace

std::array<int, 2> cursor_position(Display* display) {
  if (!display) return {0, 0};
  Window root_return = None, child = None;
  int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(display, DefaultRootWindow(display), &root_return, &child, &root_x, &root_y, &win_x, &win_y,
                     &mask))
    return {0, 0};
  return {root_x, root_y};
}

std::optional<PixelRect> nearest_monitor(const PixelRect& window, const std::vector<PixelRect>& monitors) {
  const auto as_rect = [](const PixelRect& r) {
    return shell::Rect{r.left, r.top, r.right - r.left, r.bottom - r.top};
  };
  std::vector<shell::Monitor> screens;
  for (const auto& m : monitors) {
    const shell::Rect r = as_rect(m);
    screens.push_back({.size = {r.width, r.height}, .position = {r.x, r.y}});
  }
  const shell::Monitor* chosen = shell::monitor_for(as_rect(window), screens);
  if (!chosen) return std::nullopt;
  return monitors[std::size_t(chosen - screens.data())];
}

std::optional<PixelRect> active_window_frame(Display* display) {
  if (!display) return std::nullopt;
  Window root = DefaultRootWindow(display);
  Atom active_atom = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  auto active = read_cardinals(display, root, active_atom, XA_WINDOW);
  if (active.empty() || active[0] == None) return std::nullopt;
  Window window = static_cast<Window>(active[0]);
  if (window == root) return std::nullopt;

  // The window may vanish between the property read and the geometry query.
  gdk_x11_display_error_trap_push(gdk_display_get_default());
  std::optional<PixelRect> result;
  // A dock holding the keyboard (the quick panel, after an opening) is no
  // application: the one in front is the topmost window beneath it.
  if (is_dock_window(display, window)) window = topmost_application(display, root);
  // The program's own windows are no other program: its main window filling a
  // screen that has no panel (maximized, or fitted to a work area that is the whole
  // screen) must not hide the quick panel's strip.
  if (window != None && gdk_x11_window_lookup_for_display(gdk_display_get_default(), window)) window = None;
  if (window != None && !is_desktop_window(display, window)) {
    Window frame = top_level_of(display, window, root);
    Window geometry_root = None;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (frame != None && XGetGeometry(display, frame, &geometry_root, &x, &y, &width, &height, &border, &depth)) {
      int outer_w = static_cast<int>(width + 2 * border), outer_h = static_cast<int>(height + 2 * border);
      result = PixelRect{x, y, x + outer_w, y + outer_h};
    }
  }
  if (gdk_x11_display_error_trap_pop(gdk_display_get_default()) != 0) return std::nullopt;
  return result;
}

bool foreground_fullscreen(Display* display, const std::vector<PixelRect>& monitors) {
  auto frame = active_window_frame(display);
  if (!frame) return false;
  auto monitor = nearest_monitor(*frame, monitors);
  return monitor && *monitor == *frame;
}

std::vector<PixelRect> physical_monitors() {
  std::vector<PixelRect> result;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return result;
  int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle g;
    gdk_monitor_get_geometry(monitor, &g);
    int scale = gdk_monitor_get_scale_factor(monitor);
    result.push_back({g.x * scale, g.y * scale, (g.x + g.width) * scale, (g.y + g.height) * scale});
  }
  return result;
}

}  // namespace brisklist::desktop
