// The default window icon: a red apple with a brown stalk and a thin light outline,
// drawn once at start into 32 x 32 RGBA.
#include <cmath>

#include "config/app_context.h"

namespace brisklist {

shell::WindowIcon make_default_icon() {
  shell::WindowIcon icon;
  icon.width = 32;
  icon.height = 32;
  icon.rgba.assign(32 * 32 * 4, 0);
  auto put = [&](int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    auto* p = &icon.rgba[(y * 32 + x) * 4];
    p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
  };
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      // Two overlapping circles make the apple's body; a slanted bar its stalk.
      double d1 = std::hypot(x - 12.5, y - 18.5), d2 = std::hypot(x - 19.5, y - 18.5);
      double d = std::min(d1, d2);
      if (d <= 10.0) {
        bool highlight = std::hypot(x - 10.0, y - 14.0) < 2.5;
        if (highlight) put(x, y, 250, 150, 150);
        else put(x, y, 210, 30, 40);
      } else if (d <= 11.0) {
        put(x, y, 245, 235, 225);
      } else if (x >= 15 && x <= 17 && y >= 3 && y <= 9 && std::abs((x - 16) - (6 - y) / 3) <= 1) {
        put(x, y, 120, 75, 35);
      }
    }
  }
  return icon;
}

}  // namespace brisklist
