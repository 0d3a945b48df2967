#include "shell/geometry.h"

namespace shell {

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
