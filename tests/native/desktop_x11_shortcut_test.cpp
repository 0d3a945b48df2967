// The global shortcut against a real X server: one press per press, and the
// fallback when another program holds the combination.
#include <gtest/gtest.h>
// X11 defines macros (None, Bool, Status) that must come after the test framework.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lib/platform/global_shortcut.h"

#include "desktop_x11_support.h"

using namespace brisklist::desktop;
using namespace x11_test;

namespace {

class ShortcutTest : public ::testing::Test {
 protected:
  std::vector<KeyAction> events;
  GlobalShortcut::Handler record() {
    return [this](KeyAction action) { events.push_back(action); };
  }
  int presses() const { return static_cast<int>(std::count(events.begin(), events.end(), KeyAction::Press)); }
};

TEST_F(ShortcutTest, OnePressTogglesOnceEvenWhenTheKeyRepeats) {
  auto grabbed = GlobalShortcut::grab(gdk_display_get_default(), "Ctrl+Shift+L", record());
  ASSERT_TRUE(grabbed.ok()) << grabbed.error();

  ASSERT_EQ(run("xdotool key ctrl+shift+l"), 0);
  ASSERT_TRUE(pump_until([&] { return events.size() == 2; }));
  EXPECT_EQ(events, (std::vector<KeyAction>{KeyAction::Press, KeyAction::Release}));

  // Held down long enough for the server's auto-repeat to fire many times.
  events.clear();
  ASSERT_EQ(run("xdotool keydown ctrl+shift+l && sleep 1.2 && xdotool keyup l shift ctrl"), 0);
  ASSERT_TRUE(pump_until([&] { return !events.empty() && events.back() == KeyAction::Release; }));
  pump_for(200);
  EXPECT_EQ(presses(), 1);

  // Caps Lock on still counts; other modifier sets do not.
  events.clear();
  ASSERT_EQ(run("xdotool key Caps_Lock ctrl+shift+l Caps_Lock ctrl+l ctrl+alt+l"), 0);
  pump_for(400);
  EXPECT_EQ(presses(), 1);
}

TEST_F(ShortcutTest, FallsBackWhenAnotherProgramHoldsTheCombination) {
  OtherClient other;
  ASSERT_NE(other.get(), nullptr);
  KeyCode l = XKeysymToKeycode(other.get(), XK_l);
  for (unsigned int lock : {0u, static_cast<unsigned int>(LockMask), static_cast<unsigned int>(Mod2Mask),
                            static_cast<unsigned int>(LockMask | Mod2Mask)})
    XGrabKey(other.get(), l, ControlMask | ShiftMask | lock, DefaultRootWindow(other.get()), False, GrabModeAsync,
             GrabModeAsync);
  XSync(other.get(), False);

  EXPECT_FALSE(GlobalShortcut::grab(gdk_display_get_default(), "Ctrl+Shift+L", record()).ok());
  auto grabbed = grab_first_available(gdk_display_get_default(), {"Ctrl+Shift+L", "Ctrl+Alt+L"}, record());
  ASSERT_TRUE(grabbed.ok()) << grabbed.error();
  EXPECT_EQ(grabbed.value()->text(), "Ctrl+Alt+L");

  ASSERT_EQ(run("xdotool key ctrl+alt+l"), 0);
  ASSERT_TRUE(pump_until([&] { return events.size() == 2; }));
  EXPECT_EQ(presses(), 1);

  // With both taken the start goes on without a shortcut.
  grabbed.value().reset();
  XGrabKey(other.get(), l, ControlMask | Mod1Mask, DefaultRootWindow(other.get()), False, GrabModeAsync, GrabModeAsync);
  XSync(other.get(), False);
  EXPECT_FALSE(grab_first_available(gdk_display_get_default(), {"Ctrl+Shift+L", "Ctrl+Alt+L"}, record()).ok());
}

TEST_F(ShortcutTest, ReleasingTheShortcutFreesTheKeyForOthers) {
  {
    auto grabbed = GlobalShortcut::grab(gdk_display_get_default(), "Ctrl+Shift+L", record());
    ASSERT_TRUE(grabbed.ok());
  }
  OtherClient other;
  gdk_x11_display_error_trap_push(gdk_display_get_default());
  auto again = GlobalShortcut::grab(gdk_display_get_default(), "Ctrl+Shift+L", record());
  gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
  EXPECT_TRUE(again.ok());
}

}  // namespace
