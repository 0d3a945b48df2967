// Sizes, positions and monitors as the bridge sends them (physical pixels unless
// said otherwise).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/json.h"

namespace shell {

struct Point {
  int x = 0, y = 0;
};
struct Size {
  int width = 0, height = 0;
};

// A window's or an area's place and size.
struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

struct Monitor {
  std::optional<std::string> name;
  Size size;
  Point position;
  Point work_position;
  Size work_size;
  double scale_factor = 1.0;
};

Rect bounds_of(const Monitor& m);
// What windows may cover: the monitor less the panels and docks.
Rect work_area_of(const Monitor& m);

// The monitor that a window at `window` belongs to: the one it shares the most with,
// else the nearest; null when there is no monitor.
const Monitor* monitor_for(const Rect& window, const std::vector<Monitor>& monitors);
// Whether `window` shares at least one pixel with one of the monitors.
bool on_some_monitor(const Rect& window, const std::vector<Monitor>& monitors);

// `window` made to lie in `area` (a work area), both in physical pixels: a window
// larger than the area shrinks to it, one partly outside moves in. It keeps at least
// `minimum` (logical pixels, so times `scale`) where the area holds that much; an
// area smaller than the minimum wins, as a minimum larger than the screen would only
// push part of the window out of reach. The answer is in whole logical pixels, so
// that the toolkit takes it as it is. An area without size changes nothing.
Rect fit_into(const Rect& window, const Rect& area, Size minimum, double scale);

// A size or a place a page asks for (physical pixels, any number), brought within
// what the monitors can show: a size at most the largest work area's on each side
// (the web view backs a window with a surface of its size: 30000 × 30000 ends the
// page's process), a place no farther off the monitors than such a window is wide
// or tall, so that one sitting mostly off screen on purpose stays where it is put.
// Without monitors, at most kLargestSide on each side and place.
constexpr int kLargestSide = 16384;
Size clamp_size(double width, double height, const std::vector<Monitor>& monitors);
Point clamp_position(double x, double y, const std::vector<Monitor>& monitors);

Json to_json(const Point& p);
Json to_json(const Size& s);
Json to_json(const Monitor& m);

}  // namespace shell
