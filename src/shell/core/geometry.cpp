#include "shell/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace shell {

Rect bounds_of(const Monitor& m) { return {m.position.x, m.position.y, m.size.width, m.size.height}; }
Rect work_area_of(const Monitor& m) {
  return {m.work_position.x, m.work_position.y, m.work_size.width, m.work_size.height};
}

namespace {

std::int64_t shared_area(const Rect& a, const Rect& b) {
  const std::int64_t w = std::min<std::int64_t>(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const std::int64_t h = std::min<std::int64_t>(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

// Squared distance between the nearest pixels of two rectangles that share none.
std::int64_t gap(const Rect& a, const Rect& b) {
  const std::int64_t dx =
      std::max<std::int64_t>({0, std::int64_t(b.x) - (a.x + a.width) + 1, std::int64_t(a.x) - (b.x + b.width) + 1});
  const std::int64_t dy =
      std::max<std::int64_t>({0, std::int64_t(b.y) - (a.y + a.height) + 1, std::int64_t(a.y) - (b.y + b.height) + 1});
  return dx * dx + dy * dy;
}

}  // namespace

const Monitor* monitor_for(const Rect& window, const std::vector<Monitor>& monitors) {
  const Monitor* best = nullptr;
  std::int64_t most = 0;
  for (const auto& m : monitors) {
    const std::int64_t shared = shared_area(window, bounds_of(m));
    if (shared > most) {
      most = shared;
      best = &m;
    }
  }
  if (best) return best;
  std::int64_t nearest = 0;
  for (const auto& m : monitors) {
    const std::int64_t d = gap(window, bounds_of(m));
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
  if (area.width <= 0 || area.height <= 0) return window;
  const double s = scale > 0 ? scale : 1;
  // In logical pixels: the whole ones inside the area, and the window's nearest.
  const long left = std::lround(std::ceil(area.x / s)), top = std::lround(std::ceil(area.y / s));
  const long room_w = std::max(0L, std::lround(std::floor((area.x + area.width) / s)) - left);
  const long room_h = std::max(0L, std::lround(std::floor((area.y + area.height) / s)) - top);
  const long width = std::min(std::max(std::lround(window.width / s), long(minimum.width)), room_w);
  const long height = std::min(std::max(std::lround(window.height / s), long(minimum.height)), room_h);
  const long x = std::clamp(std::lround(window.x / s), left, left + room_w - width);
  const long y = std::clamp(std::lround(window.y / s), top, top + room_h - height);
  const auto physical = [s](long logical) { return int(std::lround(logical * s)); };
  return {physical(x), physical(y), physical(width), physical(height)};
}

Json to_json(const Point& p) { return {{"x", p.x}, {"y", p.y}}; }
Json to_json(const Size& s) { return {{"width", s.width}, {"height", s.height}}; }
Json to_json(const Monitor& m) {
  return {{"name", m.name ? Json(*m.name) : Json(nullptr)},
          {"size", to_json(m.size)},
          {"position", to_json(m.position)},
          {"workArea", {{"position", to_json(m.work_position)}, {"size", to_json(m.work_size)}}},
          {"scaleFactor", m.scale_factor}};
}

}  // namespace shell
