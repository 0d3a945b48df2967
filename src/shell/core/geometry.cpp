/*
 * Places windows relative to monitors: which monitor a window belongs to, whether it is on any,
 * how it is moved and shrunk into a work area, and how sizes and places a page asks for are
 * bounded by the monitors' extent. All edge sums go through 64-bit helpers so that far edges of
 * extreme rectangles do not overflow int. It also serialises points, sizes and monitors in the
 * bridge's field names.
 */
#include "shell/geometry.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace shell {

Rect bounds_of(const Monitor& m) { return {m.position.x, m.position.y, m.size.width, m.size.height}; }
Rect work_area_of(const Monitor& m) {
  return {m.work_position.x, m.work_position.y, m.work_size.width, m.work_size.height};
}

namespace {

// Edges in 64 bits: a place or size read from a saved file may lie anywhere in int's
// range, and its far edge beyond it.
std::int64_t right_of(const Rect& r) { return std::int64_t(r.x) + r.width; }
std::int64_t bottom_of(const Rect& r) { return std::int64_t(r.y) + r.height; }

std::int64_t shared_area(const Rect& a, const Rect& b) {
  // Far edges are exclusive, so rectangles that only touch share nothing.
  const std::int64_t w = std::min(right_of(a), right_of(b)) - std::max(a.x, b.x);
  const std::int64_t h = std::min(bottom_of(a), bottom_of(b)) - std::max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

// Squared distance between the nearest pixels of two rectangles that share none. A
// distance may come near 2^33, whose square no 64-bit integer holds.
double gap(const Rect& a, const Rect& b) {
  // Touching rectangles count as 1 apart. With a at x 0 and width 10, and b at x 10, dx is 10 - 10
  // + 1 = 1.
  const double dx = double(std::max<std::int64_t>({0, b.x - right_of(a) + 1, a.x - right_of(b) + 1}));
  const double dy = double(std::max<std::int64_t>({0, b.y - bottom_of(a) + 1, a.y - bottom_of(b) + 1}));
  return dx * dx + dy * dy;
}

}  // namespace

const Monitor* monitor_for(const Rect& window, const std::vector<Monitor>& monitors) {
  const Monitor* best = nullptr;
  std::int64_t most = 0;
  for (const auto& m : monitors) {
    const std::int64_t shared = shared_area(window, bounds_of(m));
    // Strictly greater, so on a tie the earlier monitor in the list wins. With no monitors both
    // loops are skipped and null is returned.
    if (shared > most) {
      most = shared;
      best = &m;
    }
  }
  if (best) return best;
  // Reached only when no monitor overlaps the window; the nearest by squared gap wins, earlier on
  // ties.
  double nearest = 0;
  for (const auto& m : monitors) {
    const double d = gap(window, bounds_of(m));
    if (!best || d < nearest) {
      nearest = d;
      best = &m;
    }
  }
  return best;
}

bool on_some_monitor(const Rect& window, const std::vector<Monitor>& monitors) {
  return std::any_of(monitors.begin(), monitors.end(),
                     [&](const Monitor& m) { return shared_area(window, bounds_of(m)) > 0; });
}

Rect fit_into(const Rect& window, const Rect& area, Size minimum, double scale) {
  // An empty area, such as a monitor not yet reporting its work area, leaves the window untouched.
  if (area.width <= 0 || area.height <= 0) return window;
  const double s = scale > 0 ? scale : 1;
  // In logical pixels: the whole ones inside the area, and the window's nearest.
  const long left = std::lround(std::ceil(area.x / s)), top = std::lround(std::ceil(area.y / s));
  const long room_w = std::max(0L, std::lround(std::floor(double(right_of(area)) / s)) - left);
  const long room_h = std::max(0L, std::lround(std::floor(double(bottom_of(area)) / s)) - top);
  // The minimum is applied before the room cap, so a room smaller than the minimum wins. This
  // keeps width ≤ room_w, so the clamp range below never inverts.
  const long width = std::min(std::max(std::lround(window.width / s), long(minimum.width)), room_w);
  const long height = std::min(std::max(std::lround(window.height / s), long(minimum.height)), room_h);
  // Example: area 1920×1080 at scale 2 gives room 960×540. A window at x 1800, width 400 becomes x
  // 900, width 200 logical, and is clamped to 760, giving physical x 1520.
  const long x = std::clamp(std::lround(window.x / s), left, left + room_w - width);
  const long y = std::clamp(std::lround(window.y / s), top, top + room_h - height);
  const auto physical = [s](long logical) { return int(std::lround(logical * s)); };
  return {physical(x), physical(y), physical(width), physical(height)};
}

namespace {

// The monitors' extent and their largest work area; without monitors, a square of
// kLargestSide at the origin.
struct Extent {
  double left, top, right, bottom, width, height;
};

Extent extent_of(const std::vector<Monitor>& monitors) {
  if (monitors.empty()) return {0, 0, kLargestSide, kLargestSide, kLargestSide, kLargestSide};
  // Widths start at 1, so the clamps in clamp_size always have low ≤ high even when every work
  // area reports zero.
  Extent e{double(INT_MAX), double(INT_MAX), double(INT_MIN), double(INT_MIN), 1, 1};
  for (const auto& m : monitors) {
    e.left = std::min(e.left, double(m.position.x));
    e.top = std::min(e.top, double(m.position.y));
    e.right = std::max(e.right, double(right_of(bounds_of(m))));
    e.bottom = std::max(e.bottom, double(bottom_of(bounds_of(m))));
    e.width = std::max(e.width, double(m.work_size.width));
    e.height = std::max(e.height, double(m.work_size.height));
  }
  return e;
}

int within(double value, double low, double high) { return int(std::lround(std::clamp(value, low, high))); }

}  // namespace

Size clamp_size(double width, double height, const std::vector<Monitor>& monitors) {
  const Extent e = extent_of(monitors);
  return {within(width, 1, e.width), within(height, 1, e.height)};
}

Point clamp_position(double x, double y, const std::vector<Monitor>& monitors) {
  const Extent e = extent_of(monitors);
  // One 1920-wide monitor at 0 whose work area is 1920 wide allows x from -1920 to 1920.
  return {within(x, e.left - e.width, e.right), within(y, e.top - e.height, e.bottom)};
}

Json to_json(const Point& p) { return {{"x", p.x}, {"y", p.y}}; }
Json to_json(const Size& s) { return {{"width", s.width}, {"height", s.height}}; }
Json to_json(const Monitor& m) {
  // A monitor without a name is sent as null. The work area is nested as position and size under
  // workArea.
  return {{"name", m.name ? Json(*m.name) : Json(nullptr)},
          {"size", to_json(m.size)},
          {"position", to_json(m.position)},
          {"workArea", {{"position", to_json(m.work_position)}, {"size", to_json(m.work_size)}}},
          {"scaleFactor", m.scale_factor}};
}

}  // namespace shell
