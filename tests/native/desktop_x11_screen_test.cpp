// The screen queries against a real X server (Xvfb, 1920x1080): whether another
// program is full screen, and where the cursor is.
#include <gtest/gtest.h>
// X11 defines macros (None, Bool, Status) that must come after the test framework.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "lib/platform/screen_queries.h"

#include "desktop_x11_support.h"

using namespace brisklist::desktop;
using namespace x11_test;

namespace {

// A top-level window of another client that claims to be the active one.
class ForeignWindow {
 public:
  ForeignWindow(Display* display, int x, int y, unsigned w, unsigned h) : display_(display) {
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    window_ = XCreateWindow(display, DefaultRootWindow(display), x, y, w, h, 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWOverrideRedirect, &attrs);
    XMapWindow(display, window_);
    XSync(display, False);
  }
  ~ForeignWindow() {
    XDestroyWindow(display_, window_);
    XSync(display_, False);
  }
  Window id() const { return window_; }
  void activate() const { set_active(display_, window_); }
  void resize(unsigned w, unsigned h) const {
    XResizeWindow(display_, window_, w, h);
    XSync(display_, False);
  }
  void mark_as_desktop() const { mark_as("_NET_WM_WINDOW_TYPE_DESKTOP"); }
  void mark_as_dock() const { mark_as("_NET_WM_WINDOW_TYPE_DOCK"); }
  void mark_as(const char* kind) const {
    Atom type = XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False);
    Atom value = XInternAtom(display_, kind, False);
    XChangeProperty(display_, window_, type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&value), 1);
    XSync(display_, False);
  }
  // The window manager's stacking list, bottom first.
  static void set_stacking(Display* display, std::vector<unsigned long> bottom_to_top) {
    Atom stacking = XInternAtom(display, "_NET_CLIENT_LIST_STACKING", False);
    XChangeProperty(display, DefaultRootWindow(display), stacking, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(bottom_to_top.data()), int(bottom_to_top.size()));
    XSync(display, False);
  }
  static void set_active(Display* display, Window window) {
    Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    unsigned long value = window;
    XChangeProperty(display, DefaultRootWindow(display), active, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&value), 1);
    XSync(display, False);
  }

 private:
  Display* display_;
  Window window_;
};

TEST(ScreenQueries, FullscreenMeansTheFrameEqualsTheWholeMonitor) {
  OtherClient other;
  auto monitors = physical_monitors();
  ASSERT_EQ(monitors.size(), 1u);
  ASSERT_EQ(monitors[0], (PixelRect{0, 0, 1920, 1080}));

  ForeignWindow window(other.get(), 0, 0, 1920, 1080);
  window.activate();
  EXPECT_TRUE(foreground_fullscreen(gdk_xdisplay(), monitors));

  window.resize(1919, 1080);
  EXPECT_FALSE(foreground_fullscreen(gdk_xdisplay(), monitors));
  window.resize(1920, 1079);
  EXPECT_FALSE(foreground_fullscreen(gdk_xdisplay(), monitors));

  ForeignWindow shifted(other.get(), 1, 0, 1920, 1080);
  shifted.activate();
  EXPECT_FALSE(foreground_fullscreen(gdk_xdisplay(), monitors));

  ForeignWindow desktop(other.get(), 0, 0, 1920, 1080);
  desktop.mark_as_desktop();
  desktop.activate();
  EXPECT_FALSE(foreground_fullscreen(gdk_xdisplay(), monitors));

  // A dock that took the keyboard stands for the application beneath it.
  ForeignWindow dock(other.get(), 1917, 162, 360, 756);
  dock.mark_as_dock();
  dock.activate();
  ForeignWindow::set_stacking(other.get(), {desktop.id(), window.id(), dock.id()});
  window.resize(1920, 1080);
  EXPECT_TRUE(foreground_fullscreen(gdk_xdisplay(), monitors));
  ForeignWindow::set_stacking(other.get(), {window.id(), shifted.id(), dock.id()});
  EXPECT_FALSE(foreground_fullscreen(gdk_xdisplay(), monitors));
  ForeignWindow::set_stacking(other.get(), {desktop.id(), dock.id()});
  EXPECT_FALSE(foreground_fullscreen(gdk_xdisplay(), monitors));
  ForeignWindow::set_stacking(other.get(), {});

  ForeignWindow::set_active(other.get(), DefaultRootWindow(other.get()));
  EXPECT_FALSE(foreground_fullscreen(gdk_xdisplay(), monitors));
  ForeignWindow::set_active(other.get(), None);
  EXPECT_FALSE(foreground_fullscreen(gdk_xdisplay(), monitors));
  ForeignWindow::set_active(other.get(), 0x7fffff0);  // a window that no longer exists
  EXPECT_FALSE(foreground_fullscreen(gdk_xdisplay(), monitors));
}

// The program's own main window filling a screen without panels (maximized, or
// fitted to a work area that is the whole screen) is no full-screen program: the
// quick panel's strip stays. So is the quick panel itself when it holds the keyboard
// above that window.
TEST(ScreenQueries, OwnWindowsAreNoFullscreenProgram) {
  OtherClient other;
  auto monitors = physical_monitors();
  shell::GObjectPtr<GtkWidget> own(GTK_WIDGET(g_object_ref_sink(gtk_window_new(GTK_WINDOW_TOPLEVEL))));
  gtk_window_set_decorated(GTK_WINDOW(own.get()), FALSE);
  gtk_window_move(GTK_WINDOW(own.get()), 0, 0);
  gtk_window_set_default_size(GTK_WINDOW(own.get()), 1920, 1080);
  gtk_widget_show(own.get());
  const Window own_id = GDK_WINDOW_XID(gtk_widget_get_window(own.get()));
  ASSERT_TRUE(pump_until([&] {
    XWindowAttributes a{};
    return XGetWindowAttributes(gdk_xdisplay(), own_id, &a) && a.map_state == IsViewable && a.width == 1920;
  }));
  ForeignWindow::set_active(other.get(), own_id);
  EXPECT_FALSE(foreground_fullscreen(gdk_xdisplay(), monitors));

  ForeignWindow dock(other.get(), 1917, 162, 360, 756);
  dock.mark_as_dock();
  dock.activate();
  ForeignWindow::set_stacking(other.get(), {own_id, dock.id()});
  EXPECT_FALSE(foreground_fullscreen(gdk_xdisplay(), monitors));

  // Another program's window of the same size, for contrast.
  ForeignWindow theirs(other.get(), 0, 0, 1920, 1080);
  theirs.activate();
  EXPECT_TRUE(foreground_fullscreen(gdk_xdisplay(), monitors));
  ForeignWindow::set_stacking(other.get(), {});
  gtk_widget_destroy(own.get());
}

TEST(ScreenQueries, CursorPositionInScreenPixels) {
  for (auto [x, y] : {std::pair{123, 456}, std::pair{0, 0}, std::pair{1919, 1079}}) {
    ASSERT_EQ(run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y)), 0);
    EXPECT_EQ(cursor_position(gdk_xdisplay()), (std::array<int, 2>{x, y}));
  }
  EXPECT_EQ(cursor_position(nullptr), (std::array<int, 2>{0, 0}));
}

}  // namespace
