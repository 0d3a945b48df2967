// The two screen questions the quick panel polls: where the pointer is and
// whether another program covers a whole monitor. Both answer in physical pixels
// of the X screen and never fail: a failed query gives the neutral answer.
#pragma once

#include <array>
#include <optional>
#include <vector>

typedef struct _XDisplay Display;

namespace brisklist::desktop {

struct PixelRect {
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
  bool operator==(const PixelRect&) const = default;
};

// [x, y] of the pointer; [0, 0] when the query fails.
std::array<int, 2> cursor_position(Display* display);

// The monitor that MonitorFromWindow(MONITOR_DEFAULTTONEAREST) would pick: the
// one sharing the largest area with the window, else the closest one.
std::optional<PixelRect> nearest_monitor(const PixelRect& window, const std::vector<PixelRect>& monitors);

// Outer rectangle (frame included) of the active window, or nothing when there
// is no active window, it is the root, the desktop or one of this program's own
// windows. An active dock (a panel that took the keyboard) stands for the topmost
// application window the window manager stacks beneath it.
std::optional<PixelRect> active_window_frame(Display* display);

// True when the active window of another program has a frame equal to its
// monitor's full rectangle.
bool foreground_fullscreen(Display* display, const std::vector<PixelRect>& monitors);

// Monitors of the default GDK display in physical pixels.
std::vector<PixelRect> physical_monitors();

}  // namespace brisklist::desktop
