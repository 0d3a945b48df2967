// Sizes, positions and monitors as the bridge sends them (physical pixels unless
// said otherwise).
#pragma once

#include <optional>
#include <string>

#include "shell/json.h"

namespace shell {

struct Point {
  int x = 0, y = 0;
};
struct Size {
  int width = 0, height = 0;
};

struct Monitor {
  std::optional<std::string> name;
  Size size;
  Point position;
  Point work_position;
  Size work_size;
  double scale_factor = 1.0;
};

Json to_json(const Point& p);
Json to_json(const Size& s);
Json to_json(const Monitor& m);

}  // namespace shell
