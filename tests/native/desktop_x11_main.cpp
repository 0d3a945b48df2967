// The X11 desktop tests' entry: GTK set up once for all of them, or, asked by the
// display backend test, a fresh start that only chooses and opens a display.
#include <gtest/gtest.h>

#include <string_view>

#include "desktop_x11_support.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--display-backend-probe") return x11_test::display_backend_probe();
  gtk_init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
