// Desktop pieces against a real X server (Xvfb, 1920x1080) and a private D-Bus
// session: the global shortcut, the screen queries, the tray menu and the
// notification service.
#include <gtest/gtest.h>
// X11 defines macros (None, Bool, Status) that must come after the test framework.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstring>
#include <string_view>

#include "lib/color_scheme.h"
#include "lib/platform/dialog.h"
#include "lib/platform/global_shortcut.h"
#include "lib/platform/notification.h"
#include "lib/platform/screen_queries.h"
#include "lib/platform/tray.h"
#include "shell/display_backend.h"
#include "shell/theme_preference.h"

using namespace brisklist::desktop;

namespace {

// The Xlib connection behind GDK's default display, which the screen queries read; it assumes GDK
// opened an X11 display, as main's gtk_init does against the X server here.
Display* gdk_xdisplay() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

// Runs the GTK loop until `done` or the time is up.
template <typename Pred>
bool pump_until(Pred done, int ms = 2000) {
  // The deadline is fixed once, so a predicate that keeps failing costs at most `ms` plus one last
  // pass; the result is done() checked again after the loop, so a condition met on the final
  // iteration still counts.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // Each pass drains every pending GTK event without blocking, then sleeps 5 ms so the loop does
  // not spin while waiting on other processes or threads.
  while (!done() && std::chrono::steady_clock::now() < end) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    // The sleep lets xdotool, the X server and the bus service threads make progress between
    // drains.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}
void pump_for(int ms) {
  // A predicate that never holds makes pump_until run for the full `ms`, dispatching events the
  // whole time; it is used to let late or duplicate events arrive before counting.
  pump_until([] { return false; }, ms);
}

// std::system returns the shell's status, so 0 means every command in the string (joined by &&
// where used) succeeded.
int run(const std::string& command) { return std::system(command.c_str()); }

// A second X client, as another program on the same desktop would be.
class OtherClient {
 public:
  // XOpenDisplay(nullptr) connects to the server named by DISPLAY on a connection of its own, so
  // grabs, windows and selections made here belong to a client other than GTK's; it is null if the
  // server cannot be reached, which callers check.
  OtherClient() : display_(XOpenDisplay(nullptr)) {}
  ~OtherClient() {
    // Closing the connection makes the server drop what this client held: its key grabs, its
    // windows and any selection those windows owned.
    if (display_) XCloseDisplay(display_);
  }
  Display* get() const { return display_; }

 private:
  Display* display_;
};

class ShortcutTest : public ::testing::Test {
 protected:
  // Filled in by the handler from record(), in the order the shortcut reports key actions.
  std::vector<KeyAction> events;
  GlobalShortcut::Handler record() {
    // Captures `this`, so the handler must not outlive the fixture; each test's grabs go out of
    // scope before the fixture does.
    return [this](KeyAction action) { events.push_back(action); };
  }
  // Only Press entries count; Release entries are ignored, so one full key stroke gives 1.
  int presses() const { return static_cast<int>(std::count(events.begin(), events.end(), KeyAction::Press)); }
};

TEST_F(ShortcutTest, OnePressTogglesOnceEvenWhenTheKeyRepeats) {
  // Grabbing through GDK's display means the key events arrive on the GTK loop that pump_until
  // drives.
  auto grabbed = GlobalShortcut::grab(gdk_display_get_default(), "Ctrl+Shift+L", record());
  ASSERT_TRUE(grabbed.ok()) << grabbed.error();

  ASSERT_EQ(run("xdotool key ctrl+shift+l"), 0);
  // A single stroke must give exactly two events, a Press then a Release, checked in order on the
  // next line.
  ASSERT_TRUE(pump_until([&] { return events.size() == 2; }));
  EXPECT_EQ(events, (std::vector<KeyAction>{KeyAction::Press, KeyAction::Release}));

  // Held down long enough for the server's auto-repeat to fire many times.
  events.clear();
  // keydown, a 1.2 s pause and keyup of each key in reverse order; during the pause the server's
  // auto-repeat sends extra press/release pairs for l, which the shortcut has to fold into one
  // press.
  ASSERT_EQ(run("xdotool keydown ctrl+shift+l && sleep 1.2 && xdotool keyup l shift ctrl"), 0);
  // Waits for the final Release, then pumps another 200 ms so any repeat events still queued would
  // be counted too.
  ASSERT_TRUE(pump_until([&] { return !events.empty() && events.back() == KeyAction::Release; }));
  pump_for(200);
  EXPECT_EQ(presses(), 1);

  // Caps Lock on still counts; other modifier sets do not.
  events.clear();
  // The sequence: Caps Lock on, the combination, Caps Lock off, then Ctrl+L and Ctrl+Alt+L; only
  // the stroke with Caps Lock on matches, so exactly one press is expected.
  ASSERT_EQ(run("xdotool key Caps_Lock ctrl+shift+l Caps_Lock ctrl+l ctrl+alt+l"), 0);
  pump_for(400);
  EXPECT_EQ(presses(), 1);
}

TEST_F(ShortcutTest, FallsBackWhenAnotherProgramHoldsTheCombination) {
  OtherClient other;
  ASSERT_NE(other.get(), nullptr);
  // The keycode comes from the other client's connection, since the grab there must name the same
  // physical key the shortcut uses.
  KeyCode l = XKeysymToKeycode(other.get(), XK_l);
  // All four combinations of LockMask and Mod2Mask are grabbed, so the other client holds
  // Ctrl+Shift+L whatever state those lock modifiers are in.
  for (unsigned int lock : {0u, static_cast<unsigned int>(LockMask), static_cast<unsigned int>(Mod2Mask),
                            static_cast<unsigned int>(LockMask | Mod2Mask)})
    XGrabKey(other.get(), l, ControlMask | ShiftMask | lock, DefaultRootWindow(other.get()), False, GrabModeAsync,
             GrabModeAsync);
  // XSync makes the server apply the grabs before GTK's connection tries its own, otherwise the
  // order between the two connections would be undefined.
  XSync(other.get(), False);

  EXPECT_FALSE(GlobalShortcut::grab(gdk_display_get_default(), "Ctrl+Shift+L", record()).ok());
  // The candidates are tried in the given order; the first is taken, so the second is the one
  // expected to succeed and be reported by text().
  auto grabbed = grab_first_available(gdk_display_get_default(), {"Ctrl+Shift+L", "Ctrl+Alt+L"}, record());
  ASSERT_TRUE(grabbed.ok()) << grabbed.error();
  EXPECT_EQ(grabbed.value()->text(), "Ctrl+Alt+L");

  // The fallback must actually fire: a stroke of the fallback combination gives one Press and one
  // Release.
  ASSERT_EQ(run("xdotool key ctrl+alt+l"), 0);
  ASSERT_TRUE(pump_until([&] { return events.size() == 2; }));
  EXPECT_EQ(presses(), 1);

  // With both taken the start goes on without a shortcut.
  grabbed.value().reset();
  // Only the bare Ctrl+Alt+L is taken, with no lock-modifier variants, and the test expects that
  // alone to make the whole grab fail.
  XGrabKey(other.get(), l, ControlMask | Mod1Mask, DefaultRootWindow(other.get()), False, GrabModeAsync, GrabModeAsync);
  XSync(other.get(), False);
  EXPECT_FALSE(grab_first_available(gdk_display_get_default(), {"Ctrl+Shift+L", "Ctrl+Alt+L"}, record()).ok());
}

TEST_F(ShortcutTest, ReleasingTheShortcutFreesTheKeyForOthers) {
  {
    // The shortcut lives only inside this block; leaving it must release every grab it made.
    auto grabbed = GlobalShortcut::grab(gdk_display_get_default(), "Ctrl+Shift+L", record());
    ASSERT_TRUE(grabbed.ok());
  }
  OtherClient other;
  // Errors from the server are trapped and dropped around the second grab, so a conflict would
  // show only as a failed result from grab() rather than through GDK's error handling.
  gdk_x11_display_error_trap_push(gdk_display_get_default());
  auto again = GlobalShortcut::grab(gdk_display_get_default(), "Ctrl+Shift+L", record());
  gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
  EXPECT_TRUE(again.ok());
}

// A top-level window of another client that claims to be the active one.
class ForeignWindow {
 public:
  // override_redirect maps the window without any window manager placing or framing it, so its
  // geometry is exactly what is asked for.
  ForeignWindow(Display* display, int x, int y, unsigned w, unsigned h) : display_(display) {
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    window_ = XCreateWindow(display, DefaultRootWindow(display), x, y, w, h, 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWOverrideRedirect, &attrs);
    XMapWindow(display, window_);
    // Each change is synced, because the code under test reads through GDK's separate connection
    // and must see the server already updated.
    XSync(display, False);
  }
  ~ForeignWindow() {
    // Destroying the window also drops its properties; a stale id left in _NET_ACTIVE_WINDOW then
    // names a window that is gone.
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
    // Format 32 with one element: a single atom naming the window's type, replacing any type set
    // before.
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
    // Copied into an unsigned long for the same format-32 rule as the stacking list.
    unsigned long value = window;
    XChangeProperty(display, DefaultRootWindow(display), active, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&value), 1);
    XSync(display, False);
  }

 private:
  Display* display_;
  Window window_;
};

// The active window counts as fullscreen only when its frame matches the monitor exactly; the
// cases below shift or shrink it by one pixel, mark it as the desktop, or make the active window a
// dock and let the stacking order decide.
TEST(ScreenQueries, FullscreenMeansTheFrameEqualsTheWholeMonitor) {
  OtherClient other;
  // Xvfb runs with one 1920x1080 screen, so one monitor at the origin is required before the
  // geometry cases mean anything.
  auto monitors = physical_monitors();
  ASSERT_EQ(monitors.size(), 1u);
  ASSERT_EQ(monitors[0], (PixelRect{0, 0, 1920, 1080}));

  ForeignWindow window(other.get(), 0, 0, 1920, 1080);
  window.activate();
  EXPECT_TRUE(foreground_fullscreen(gdk_xdisplay(), monitors));

  // One pixel short in either direction is enough to fail: 1919x1080 and then 1920x1079.
  window.resize(1919, 1080);
  EXPECT_FALSE(foreground_fullscreen(gdk_xdisplay(), monitors));
  window.resize(1920, 1079);
  EXPECT_FALSE(foreground_fullscreen(gdk_xdisplay(), monitors));

  // Same size as the monitor but starting at x = 1, so its right edge reaches 1921 and the
  // rectangles differ.
  ForeignWindow shifted(other.get(), 1, 0, 1920, 1080);
  shifted.activate();
  EXPECT_FALSE(foreground_fullscreen(gdk_xdisplay(), monitors));

  // A full-size window of desktop type does not count even when active.
  ForeignWindow desktop(other.get(), 0, 0, 1920, 1080);
  desktop.mark_as_desktop();
  desktop.activate();
  EXPECT_FALSE(foreground_fullscreen(gdk_xdisplay(), monitors));

  // A dock that took the keyboard stands for the application beneath it.
  ForeignWindow dock(other.get(), 1917, 162, 360, 756);
  dock.mark_as_dock();
  dock.activate();
  ForeignWindow::set_stacking(other.get(), {desktop.id(), window.id(), dock.id()});
  // The earlier resize left this window 1920x1079, so it is restored to the full size before being
  // judged as the window under the dock.
  window.resize(1920, 1080);
  EXPECT_TRUE(foreground_fullscreen(gdk_xdisplay(), monitors));
  // Now `shifted` is directly below the dock; it is off by one pixel, so the answer is false.
  ForeignWindow::set_stacking(other.get(), {window.id(), shifted.id(), dock.id()});
  EXPECT_FALSE(foreground_fullscreen(gdk_xdisplay(), monitors));
  // With only the desktop below the dock, nothing counts as a fullscreen application.
  ForeignWindow::set_stacking(other.get(), {desktop.id(), dock.id()});
  EXPECT_FALSE(foreground_fullscreen(gdk_xdisplay(), monitors));
  // The list is cleared so the stacking order set here does not affect the active-window cases
  // that follow.
  ForeignWindow::set_stacking(other.get(), {});

  // Three active values that name no application window: the root, None, and an id the server does
  // not know; each must give false rather than an error.
  ForeignWindow::set_active(other.get(), DefaultRootWindow(other.get()));
  EXPECT_FALSE(foreground_fullscreen(gdk_xdisplay(), monitors));
  ForeignWindow::set_active(other.get(), None);
  EXPECT_FALSE(foreground_fullscreen(gdk_xdisplay(), monitors));
  ForeignWindow::set_active(other.get(), 0x7fffff0);  // a window that no longer exists
  EXPECT_FALSE(foreground_fullscreen(gdk_xdisplay(), monitors));
}

TEST(ScreenQueries, CursorPositionInScreenPixels) {
  // An inner point and both extreme corners; 1919,1079 is the last pixel of a 1920x1080 screen.
  for (auto [x, y] : {std::pair{123, 456}, std::pair{0, 0}, std::pair{1919, 1079}}) {
    ASSERT_EQ(run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y)), 0);
    EXPECT_EQ(cursor_position(gdk_xdisplay()), (std::array<int, 2>{x, y}));
  }
  // A null display answers the origin rather than failing.
  EXPECT_EQ(cursor_position(nullptr), (std::array<int, 2>{0, 0}));
}

// The answer whether the icon can be seen, once the bus has answered.
std::optional<bool> visibility_of(Tray& tray) {
  std::optional<bool> seen;
  // The callback may run immediately or later from the loop; either way `seen` is filled while the
  // pump below is running.
  tray.when_visibility_known([&](bool v) { seen = v; });
  // Up to 3 s for the bus to answer; an unanswered call leaves the result empty, which the
  // callers' comparisons then report.
  pump_until([&] { return seen.has_value(); }, 3000);
  return seen;
}

TEST(TrayTest, MenuItemsFollowTheirEnabledState) {
  std::vector<std::string> chosen;
  int left_clicks = 0;
  // The options in order: an id string, the tooltip text, a null, the menu items as id/label
  // pairs, the callback for a chosen item and the callback for a left click.
  auto tray = Tray::create({"brisklist-tray",
                            "素笺 - 点击打开主窗口，右键更多",
                            nullptr,
                            {{"bl-drawer", "显示抽屉"}, {"bl-show", "打开主窗口"}, {"bl-quit", "退出素笺"}},
                            [&](const std::string& id) { chosen.push_back(id); },
                            [&] { ++left_clicks; }});
  ASSERT_TRUE(tray.ok()) << tray.error();
  Tray& t = *tray.value();
  // Items start enabled.
  EXPECT_TRUE(t.item_enabled("bl-drawer"));
  // Bare Xvfb: no StatusNotifier host, no XEmbed tray.
  EXPECT_EQ(visibility_of(t), std::optional<bool>(false));
  EXPECT_EQ(t.backend(), TrayBackend::StatusIcon);

  // A disabled item ignores activation: the callback is not run.
  t.set_item_enabled("bl-drawer", false);
  t.activate_item("bl-drawer");
  EXPECT_TRUE(chosen.empty());
  t.set_item_enabled("bl-drawer", true);
  t.activate_item("bl-drawer");
  t.activate_item("bl-quit");
  // An unknown id is ignored both when activated and when disabled; neither shows up in `chosen`
  // or fails.
  t.activate_item("no-such-item");
  t.set_item_enabled("no-such-item", false);
  EXPECT_EQ(chosen, (std::vector<std::string>{"bl-drawer", "bl-quit"}));
  // activate_item stands for a menu choice, so the left-click callback is not reached.
  EXPECT_EQ(left_clicks, 0);
}

// A D-Bus service on its own connection and thread, answering from callbacks,
// so calls made synchronously from the test's thread get their answers.
class FakeBusService {
 public:
  // Returns the reply tuple (floating reference) or nullptr for "no values".
  using Method = std::function<GVariant*(const std::string& method, GVariant* params, const std::string& sender)>;
  using Property = std::function<GVariant*(const std::string& name)>;

  // The worker thread is started in the body, after all members are initialized, and the
  // constructor blocks until that thread has connected, registered the object and requested the
  // bus name, so a caller can reach the service as soon as it exists.
  FakeBusService(std::string bus_name, std::string path, std::string xml, Method method, Property property = {})
      : bus_name_(std::move(bus_name)),
        path_(std::move(path)),
        xml_(std::move(xml)),
        method_(std::move(method)),
        property_(std::move(property)) {
    thread_ = std::thread([this] { serve(); });
    std::unique_lock lock(mutex_);
    // ready_ is written under mutex_ after loop_ and bus_ are set, so once the wait returns, the
    // destructor and emit() see both pointers.
    ready_cv_.wait(lock, [this] { return ready_; });
  }
  ~FakeBusService() {
    // Quitting the loop from this thread ends g_main_loop_run in serve(), which then closes and
    // frees the connection before the join returns.
    g_main_loop_quit(loop_);
    thread_.join();
  }

  // Public, and separate from the private mutex_: the Method callbacks run on the service thread
  // and lock it around what they record, and the test thread locks it to read.
  std::mutex mutex;  // guards what the callbacks record

  // Broadcasts a signal of the service's object, as the service would on its own.
  void emit(const char* interface, const char* signal, GVariant* params) {
    // A null destination broadcasts the signal; it is sent from the service's own connection, so
    // it appears to come from the name the service owns.
    g_dbus_connection_emit_signal(bus_, nullptr, path_.c_str(), interface, signal, params, nullptr);
    // Flushing makes the signal leave before emit returns, so a pump started right after can
    // receive it.
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  }

 private:
  static void on_call(GDBusConnection*, const char* sender, const char*, const char*, const char* method,
                      GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
    auto* service = static_cast<FakeBusService*>(self);
    // The sender can be null on a connection without a bus, so it becomes an empty string; a null
    // reply from method_ is returned as a reply with no values.
    g_dbus_method_invocation_return_value(invocation, service->method_(method, params, sender ? sender : ""));
  }
  static GVariant* on_get(GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
                          gpointer self) {
    auto* service = static_cast<FakeBusService*>(self);
    // Without a property handler every property read gets a null value.
    return service->property_ ? service->property_(name) : nullptr;
  }

  void serve() {
    // A fresh context, made thread-default before the connection is created, so the connection's
    // calls are dispatched on this thread and not on the test thread's loop.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // A private connection, not the shared session bus object, so the test thread can block in a
    // synchronous call on its own connection while this thread answers.
    GDBusConnection* bus = bus_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    // Only the first interface in the XML is registered, so each service is given XML with one
    // interface.
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml_.c_str(), nullptr);
    // Static, because the registered object keeps pointing at the vtable after this function's
    // frame would be gone; `this` is passed as user data and recovered in on_call and on_get.
    static const GDBusInterfaceVTable vtable = {&FakeBusService::on_call, &FakeBusService::on_get, nullptr, {}};
    g_dbus_connection_register_object(bus, path_.c_str(), info->interfaces[0], &vtable, this, nullptr, nullptr);
    // Asks the bus for the well-known name; the reply is only freed and never checked, so a name
    // already taken shows up later as calls that do not reach this service.
    GVariant* owned =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", bus_name_.c_str(), 4u), G_VARIANT_TYPE("(u)"),
                                    G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (owned) g_variant_unref(owned);
    {
      std::lock_guard lock(mutex_);
      ready_ = true;
    }
    // Notified only after the name request has returned, which is what lets the constructor
    // promise a reachable service.
    ready_cv_.notify_all();
    g_main_loop_run(loop_);
    // Teardown runs in reverse order of setup; closing the connection releases the bus name for
    // the next service that wants it.
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    g_dbus_node_info_unref(info);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  // Members used by serve(); all are initialized before the body starts the thread.
  std::string bus_name_, path_, xml_;
  Method method_;
  Property property_;
  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;  // the service's own connection, while it serves
  std::mutex mutex_;
  std::condition_variable ready_cv_;
  bool ready_ = false;
};

TEST(NotificationTest, ReachesTheSessionNotificationService) {
  // Before any notification service exists on the bus, permission is reported as not granted, the
  // request answers "denied" and sending fails.
  Notifier notifier("素笺");
  EXPECT_FALSE(notifier.is_permission_granted());  // no service on this bus yet
  EXPECT_EQ(notifier.request_permission(), "denied");
  EXPECT_FALSE(notifier.notify("t", "b").ok());

  struct Received {
    std::string app, summary, body;
  };
  std::vector<Received> received;
  // `server` is used inside its own callback only when a call arrives, which happens after
  // construction has finished.
  FakeBusService server("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                        R"(<node><interface name="org.freedesktop.Notifications">
        <method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
          <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
          <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/></method>
        <method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
          <arg type="s" direction="out"/><arg type="s" direction="out"/></method>
        <method name="GetCapabilities"><arg type="as" direction="out"/></method>
        <method name="CloseNotification"><arg type="u" direction="in"/></method>
      </interface></node>)",
                        [&](const std::string& method, GVariant* params, const std::string&) -> GVariant* {
                          if (method == "Notify") {
                            const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
                            guint32 replaces = 0;
                            // The format reads the Notify arguments in order: & borrows strings
                            // from params instead of copying them, @ would keep a value as a
                            // GVariant, and the null pointers skip the actions, hints and timeout.
                            g_variant_get(params, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body,
                                          nullptr, nullptr, nullptr);
                            // The borrowed strings are copied into std::string inside the lock,
                            // while params is still alive.
                            std::lock_guard lock(server.mutex);
                            received.push_back({app, summary, body});
                            return g_variant_new("(u)", 1u);
                          }
                          if (method == "GetServerInformation")
                            return g_variant_new("(ssss)", "fake", "tests", "1", "1.2");
                          if (method == "GetCapabilities") {
                            const char* caps[] = {"body", nullptr};
                            // ^as builds a string array from a null-terminated C array;
                            // advertising only "body" leaves markup and actions out.
                            return g_variant_new("(^as)", caps);
                          }
                          return nullptr;
                        });

  // Once the service is on the bus, the same Notifier reports permission granted, so the check is
  // made at call time rather than cached from before.
  EXPECT_TRUE(notifier.is_permission_granted());
  EXPECT_EQ(notifier.request_permission(), "granted");
  auto sent = notifier.notify("待办到期", "写周报");
  ASSERT_TRUE(sent.ok()) << sent.error();
  // notify returns after the service has been called, so the record is already there; the lock
  // orders this read after the write on the service thread.
  std::lock_guard lock(server.mutex);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].app, "素笺");
  EXPECT_EQ(received[0].summary, "待办到期");
  EXPECT_EQ(received[0].body, "写周报");
}

// The Notify, GetServerInformation, GetCapabilities and CloseNotification methods plus the two
// signals that the recording service emits with click and close.
constexpr const char* kNotificationsInterface = R"(<node><interface name="org.freedesktop.Notifications">
  <method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/></method>
  <method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
    <arg type="s" direction="out"/><arg type="s" direction="out"/></method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
</interface></node>)";

// A notification service with the given capabilities that records what it is sent.
class RecordingNotificationService {
 public:
  // One Notify call as received: the id handed back for it, its summary and body, and its action
  // strings in the order sent.
  struct Received {
    guint32 id;
    std::string summary, body;
    std::vector<std::string> actions;
  };

  // caps_ and received_ are declared before service_, so both exist before the service thread
  // starts answering calls that use them.
  explicit RecordingNotificationService(std::vector<std::string> caps)
      : caps_(std::move(caps)),
        service_("org.freedesktop.Notifications", "/org/freedesktop/Notifications", kNotificationsInterface,
                 [this](const std::string& method, GVariant* params, const std::string&) -> GVariant* {
                   if (method == "Notify") {
                     const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
                     guint32 replaces = 0;
                     GVariantIter* actions = nullptr;
                     // Unlike the earlier service, `as` here yields an iterator over the action
                     // strings, which must be freed after the loop.
                     g_variant_get(params, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions,
                                   nullptr, nullptr);
                     Received r{0, summary, body, {}};
                     const char* action = nullptr;
                     while (g_variant_iter_loop(actions, "&s", &action)) r.actions.emplace_back(action);
                     g_variant_iter_free(actions);
                     std::lock_guard lock(service_.mutex);
                     // Ids are given in arrival order starting at 1, so the third notification
                     // received gets id 3.
                     r.id = static_cast<guint32>(received_.size() + 1);
                     received_.push_back(r);
                     return g_variant_new("(u)", r.id);
                   }
                   if (method == "GetServerInformation") return g_variant_new("(ssss)", "fake", "tests", "1", "1.2");
                   if (method == "GetCapabilities") {
                     // A null-terminated array of pointers into caps_, which outlives the call
                     // that builds the reply.
                     std::vector<const char*> caps;
                     for (const auto& c : caps_) caps.push_back(c.c_str());
                     caps.push_back(nullptr);
                     // ^as copies the strings into the reply, so the temporary array can go when
                     // the lambda returns.
                     return g_variant_new("(^as)", caps.data());
                   }
                   return nullptr;
                 }) {}

  std::vector<Received> received() {
    std::lock_guard lock(service_.mutex);
    // A copy taken under the lock, so the caller can inspect it while the service keeps recording.
    return received_;
  }
  void click(guint32 id, const char* action) {
    // Sends ActionInvoked with the given id and action, as when a user clicks a notification.
    service_.emit("org.freedesktop.Notifications", "ActionInvoked", g_variant_new("(us)", id, action));
  }
  void close(guint32 id, guint32 reason) {
    // Sends NotificationClosed; the reason number is passed through as given.
    service_.emit("org.freedesktop.Notifications", "NotificationClosed", g_variant_new("(uu)", id, reason));
  }

 private:
  std::vector<std::string> caps_;
  std::vector<Received> received_;
  FakeBusService service_;
};

// Sent from a worker thread, as the facility does; clicks come on the main loop.
shell::Result<void> notify_from_worker(Notifier& notifier, const std::string& title, const std::string& body,
                                       std::function<void()> on_click) {
  // The thread is joined before `sent` is read, so its write is visible and the references
  // captured by the lambda stay valid for the whole call.
  std::optional<shell::Result<void>> sent;
  // on_click is moved into notify, so only the Notifier holds it once the call returns.
  std::thread([&] { sent = notifier.notify(title, body, std::move(on_click)); }).join();
  return std::move(*sent);
}

// A task's title is text: it goes out escaped where the service reads the body as
// markup, and as typed where it does not (escaping there would show the entities).
// The summary is plain text everywhere.
TEST(NotificationTest, BodyIsEscapedExactlyWhereTheServiceReadsMarkup) {
  // Both strings contain markup characters; only the body may be changed, and only when the
  // service reads markup.
  const std::string title = "素笺 & <b>提醒</b>";
  const std::string body = R"(<a href="http://x/">链接</a> & <img src=y> 3<5 'q')";
  // A case pairs the capabilities the service advertises with the body it should receive: with
  // body-markup the five characters & < > " ' become entities, so 3<5 arrives as 3&lt;5; with body
  // alone the text is sent unchanged.
  struct Case {
    std::vector<std::string> caps;
    std::string sent_body;
  } cases[] = {
      {{"body", "body-markup"},
       "&lt;a href=&quot;http://x/&quot;&gt;链接&lt;/a&gt; &amp; &lt;img src=y&gt; 3&lt;5 &apos;q&apos;"},
      {{"body"}, body},
  };
  // Each case gets a fresh Notifier and service, so capabilities read for one case cannot carry
  // into the next; the service leaves the bus at the end of each iteration.
  for (const auto& c : cases) {
    Notifier notifier("素笺");
    RecordingNotificationService service(c.caps);
    ASSERT_TRUE(notify_from_worker(notifier, title, body, {}).ok());
    auto received = service.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].summary, title);
    // The number of capabilities labels which case failed.
    EXPECT_EQ(received[0].body, c.sent_body) << c.caps.size();
  }
}

// A click runs the notification's own action, once, however long after it went out;
// the service's word that it closed lets it go. Without the "actions" capability no
// action is offered at all.
TEST(NotificationTest, AClickRunsTheActionWhereTheServiceOffersActions) {
  {
    // A service without the actions capability: the notification goes out with no actions, and the
    // Notifier keeps nothing for a later click.
    Notifier notifier("素笺");
    RecordingNotificationService service({"body"});
    int clicks = 0;
    ASSERT_TRUE(notify_from_worker(notifier, "素笺提醒", "写周报", [&] { ++clicks; }).ok());
    ASSERT_EQ(service.received().size(), 1u);
    EXPECT_TRUE(service.received()[0].actions.empty());
    EXPECT_EQ(notifier.clickable_count(), 0u);
  }

  // With actions advertised, a notification that has a callback is sent the pair default / label,
  // and one without a callback gets no actions.
  Notifier notifier("素笺");
  RecordingNotificationService service({"body", "actions"});
  std::vector<std::string> clicked;
  ASSERT_TRUE(notify_from_worker(notifier, "素笺提醒", "写周报", [&] { clicked.push_back("写周报"); }).ok());
  ASSERT_TRUE(notify_from_worker(notifier, "素笺提醒", "交房租", [&] { clicked.push_back("交房租"); }).ok());
  ASSERT_TRUE(notify_from_worker(notifier, "素笺提醒", "不可点", {}).ok());
  auto received = service.received();
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[0].actions, (std::vector<std::string>{"default", "查看"}));
  EXPECT_TRUE(received[2].actions.empty());
  // Only the two notifications with callbacks are held for clicks.
  EXPECT_EQ(notifier.clickable_count(), 2u);

  // Long after the senders are gone: the notifications are still held for their clicks.
  pump_for(200);
  // Id 2 is the second notification received; its click must run that notification's own callback.
  service.click(received[1].id, "default");
  ASSERT_TRUE(pump_until([&] { return !clicked.empty(); }));
  // After the service says id 2 is closed, one notification is still held.
  service.close(received[1].id, 2);
  ASSERT_TRUE(pump_until([&] { return notifier.clickable_count() == 1; }));
  // The clicks on ids 2 and 1, each after its close, must run nothing, so the final list holds a
  // single entry.
  service.click(received[1].id, "default");  // closed: nothing runs any more
  service.close(received[0].id, 1);          // expired unclicked
  ASSERT_TRUE(pump_until([&] { return notifier.clickable_count() == 0; }));
  service.click(received[0].id, "default");
  pump_for(200);
  EXPECT_EQ(clicked, std::vector<std::string>{"交房租"});
}

// A service that never says a notification closed cannot make the program hold
// notifications without end: the oldest give way.
TEST(NotificationTest, HeldNotificationsAreBounded) {
  // Sent directly on the main thread here; ids run from 1 to kMaxClickable + 5 in order.
  Notifier notifier("素笺");
  RecordingNotificationService service({"body", "actions"});
  int clicks = 0;
  for (std::size_t i = 0; i < Notifier::kMaxClickable + 5; ++i)
    ASSERT_TRUE(notifier.notify("素笺提醒", "任务", [&] { ++clicks; }).ok());
  // The five oldest are dropped to keep the count at the limit.
  EXPECT_EQ(notifier.clickable_count(), Notifier::kMaxClickable);
  // Id 1 was pushed out, so its click runs nothing; the last id is still held, so its click runs
  // once.
  service.click(1, "default");  // pushed out
  service.click(static_cast<guint32>(Notifier::kMaxClickable + 5), "default");
  ASSERT_TRUE(pump_until([&] { return clicks == 1; }));
  // Waits further so a late second run from the evicted id would still be counted.
  pump_for(200);
  EXPECT_EQ(clicks, 1);
}

// The StatusNotifier watcher's interface, as a tray looks for it.
constexpr const char* kWatcherInterface = R"(<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
</interface></node>)";

TEST(TrayTest, UsesAStatusNotifierItemWhereAHostRuns) {
  // Filled on the service thread under watcher.mutex and read on the test thread under the same
  // lock.
  std::vector<std::pair<std::string, std::string>> registered;  // sender, item path
  FakeBusService watcher(
      "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", kWatcherInterface,
      [&](const std::string& method, GVariant* params, const std::string& sender) -> GVariant* {
        if (method == "RegisterStatusNotifierItem") {
          const char* item = nullptr;
          g_variant_get(params, "(&s)", &item);
          std::lock_guard lock(watcher.mutex);
          // The sender is the unique bus name of the connection that registered, which is where
          // the item must be asked next.
          registered.emplace_back(sender, item);
        }
        return nullptr;
      },
      [](const std::string& name) -> GVariant* {
        // Reports a host as registered; every other property read, including the item list, gets
        // an empty string array.
        if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
        if (name == "ProtocolVersion") return g_variant_new_int32(0);
        return g_variant_new_strv(nullptr, 0);
      });

  std::vector<std::string> chosen;
  auto tray = Tray::create({"brisklist-tray",
                            "素笺 - 点击打开主窗口，右键更多",
                            nullptr,
                            {{"bl-drawer", "显示抽屉"}, {"bl-show", "打开主窗口"}, {"bl-quit", "退出素笺"}},
                            [&](const std::string& id) { chosen.push_back(id); },
                            [] {}});
  ASSERT_TRUE(tray.ok()) << tray.error();
  // With a host reported, the tray becomes visible and uses the StatusNotifier backend.
  EXPECT_EQ(visibility_of(*tray.value()), std::optional<bool>(true));
  EXPECT_EQ(tray.value()->backend(), TrayBackend::StatusNotifier);
  ASSERT_TRUE(pump_until([&] {
    std::lock_guard lock(watcher.mutex);
    return !registered.empty();
  }));

  // The item tells the host our tooltip as its title.
  std::pair<std::string, std::string> item;
  {
    std::lock_guard lock(watcher.mutex);
    item = registered.front();
  }
  // The item is served by this thread's loop, so ask asynchronously and keep the loop turning.
  std::string path = item.second.rfind('/', 0) == 0 ? item.second : "/StatusNotifierItem";
  // The shared session connection of this process; the reply will be dispatched on this thread's
  // loop, which pump_until keeps turning.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  std::optional<std::string> title;
  g_dbus_connection_call(
      bus, item.first.c_str(), path.c_str(), "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Title"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 2000,
      nullptr,
      [](GObject* source, GAsyncResult* result, gpointer out) {
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        auto* text = static_cast<std::optional<std::string>*>(out);
        // A failed call and a value that is not text each write a marker string, so the pump ends
        // either way and the comparison below shows what came back.
        if (!reply) {
          *text = "<no answer>";
          return;
        }
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        *text =
            g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ? g_variant_get_string(value, nullptr) : "<not text>";
        g_variant_unref(value);
        g_variant_unref(reply);
      },
      &title);
  ASSERT_TRUE(pump_until([&] { return title.has_value(); }, 3000));
  EXPECT_EQ(*title, "素笺 - 点击打开主窗口，右键更多") << item.first << " " << item.second;
  // Drops the reference taken by g_bus_get_sync.
  g_object_unref(bus);

  // Enabled state still governs activation under the StatusNotifier backend: the disabled drawer
  // is ignored and only bl-show is recorded.
  tray.value()->set_item_enabled("bl-drawer", false);
  tray.value()->activate_item("bl-drawer");
  tray.value()->activate_item("bl-show");
  EXPECT_EQ(chosen, std::vector<std::string>{"bl-show"});
}

// A StatusNotifier watcher with a host registered, answering its host question
// after `delay`; records the items that register with it.
class FakeWatcher {
 public:
  // The delay only slows the answer to IsStatusNotifierHostRegistered, and the sleep runs on the
  // service thread, so the asking side is not stalled by it.
  explicit FakeWatcher(std::chrono::milliseconds delay = {})
      : service_(
            "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", kWatcherInterface,
            [this](const std::string& method, GVariant*, const std::string&) -> GVariant* {
              // Counted atomically, because registrations arrive on the service thread while the
              // test thread reads items().
              if (method == "RegisterStatusNotifierItem") items_ += 1;
              return nullptr;
            },
            [this, delay](const std::string& name) -> GVariant* {
              if (name == "IsStatusNotifierHostRegistered") {
                std::this_thread::sleep_for(delay);
                return g_variant_new_boolean(host_);
              }
              if (name == "ProtocolVersion") return g_variant_new_int32(0);
              return g_variant_new_strv(nullptr, 0);
            }) {}
  int items() const { return items_; }
  // A host registers or goes (a panel that restarts), the watcher staying.
  void set_host(bool registered) {
    // The flag is changed before the signal is sent, so a tray that re-reads the property on the
    // signal gets the new value.
    host_ = registered;
    service_.emit("org.kde.StatusNotifierWatcher",
                  registered ? "StatusNotifierHostRegistered" : "StatusNotifierHostUnregistered", nullptr);
  }

 private:
  // Both atomics are declared before service_, so they exist before its thread can call the
  // lambdas that use them.
  std::atomic<int> items_ = 0;
  std::atomic<bool> host_ = true;
  FakeBusService service_;
};

std::unique_ptr<Tray> plain_tray(std::vector<std::string>& chosen) {
  auto tray = Tray::create({"brisklist-tray",
                            "素笺",
                            nullptr,
                            {{"bl-drawer", "显示抽屉"}, {"bl-show", "打开主窗口"}},
                            [&](const std::string& id) { chosen.push_back(id); },
                            [] {}});
  // Yields nullptr when creation fails, which the callers check with ASSERT_TRUE.
  return tray ? std::move(tray.value()) : nullptr;
}

// Started at login before the panel: the icon moves to the host when it comes,
// and back to an XEmbed icon when it goes, keeping what the page disabled.
TEST(TrayTest, FollowsAStatusNotifierHostThatComesLaterAndGoes) {
  std::vector<std::string> chosen;
  auto tray = plain_tray(chosen);
  ASSERT_TRUE(tray);
  // No watcher at first, so the tray falls back to a StatusIcon that nothing shows.
  EXPECT_EQ(visibility_of(*tray), std::optional<bool>(false));
  EXPECT_EQ(tray->backend(), TrayBackend::StatusIcon);
  // Disabled before any host exists; the state must survive both switches of backend.
  tray->set_item_enabled("bl-drawer", false);
  {
    FakeWatcher watcher;
    // The watcher appearing on the bus is enough for the tray to switch backends, within 3 s.
    ASSERT_TRUE(pump_until([&] { return tray->backend() == TrayBackend::StatusNotifier; }, 3000));
    EXPECT_TRUE(pump_until([&] { return watcher.items() > 0; }, 3000)) << "the item registers with the host";
    EXPECT_FALSE(tray->item_enabled("bl-drawer"));
    tray->activate_item("bl-drawer");
    tray->activate_item("bl-show");
  }
  // Leaving the block removes the watcher from the bus, and the tray goes back to a StatusIcon
  // with bl-drawer still disabled.
  ASSERT_TRUE(pump_until([&] { return tray->backend() == TrayBackend::StatusIcon; }, 3000));
  EXPECT_FALSE(tray->item_enabled("bl-drawer"));
  tray->activate_item("bl-drawer");
  // Across both backends only bl-show was recorded.
  EXPECT_EQ(chosen, std::vector<std::string>{"bl-show"});
}

// Whether closing the main window may hide it: asked at each close, so a tray or a
// host that came or went after the start counts.
TEST(TrayTest, ShownFollowsATrayThatComesAndGoes) {
  std::vector<std::string> chosen;
  auto tray = plain_tray(chosen);
  ASSERT_TRUE(tray);
  // Checked before any bus answer and with no XEmbed tray, so shown() is false.
  EXPECT_FALSE(tray->shown()) << "no answer yet, no XEmbed tray";
  EXPECT_EQ(visibility_of(*tray), std::optional<bool>(false));
  EXPECT_FALSE(tray->shown());
  {
    OtherClient other;
    ASSERT_NE(other.get(), nullptr);
    Display* d = other.get();
    // A 1x1 window never mapped; it exists only to own the selection.
    Window manager = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    // _NET_SYSTEM_TRAY_S followed by the screen number is the selection an XEmbed tray manager
    // owns for that screen.
    std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(d));
    XSetSelectionOwner(d, XInternAtom(d, selection.c_str(), False), manager, CurrentTime);
    XSync(d, False);
    // True right after the owner is set, with no pumping, so shown() asks at the moment of the
    // call.
    EXPECT_TRUE(tray->shown()) << "an XEmbed tray started after the program";
  }
  // When `other` closes, the server destroys its window and the selection loses its owner.
  EXPECT_TRUE(pump_until([&] { return !tray->shown(); })) << "the XEmbed tray ended";
  {
    FakeWatcher watcher;
    EXPECT_TRUE(pump_until([&] { return tray->shown(); }, 3000)) << "a StatusNotifier host came";
    // The watcher stays on the bus and only announces that its host went; shown() must fall to
    // false and the backend must drop to StatusIcon.
    watcher.set_host(false);
    EXPECT_TRUE(pump_until([&] { return !tray->shown(); }, 3000)) << "the host went, the watcher stayed";
    EXPECT_EQ(tray->backend(), TrayBackend::StatusIcon);
    watcher.set_host(true);
    EXPECT_TRUE(pump_until([&] { return tray->shown(); }, 3000)) << "a host came back";
  }
  // Destroying the watcher takes the service off the bus, which must also turn shown() false.
  EXPECT_TRUE(pump_until([&] { return !tray->shown(); }, 3000)) << "the watcher went";
}

// A bus that is slow to answer never holds up the interface thread: the tray is
// made at once and takes the host when the answer comes, however late.
TEST(TrayTest, ASlowAnswerIsAwaitedWithoutBlocking) {
  // The 1.5 s delay holds back the host answer while the tray is being built.
  FakeWatcher watcher(std::chrono::milliseconds(1500));
  std::vector<std::string> chosen;
  auto tray = plain_tray(chosen);
  ASSERT_TRUE(tray);
  // Pending means the tray exists without waiting for the bus.
  EXPECT_EQ(tray->backend(), TrayBackend::Pending);
  // visibility_of waits up to 3 s, longer than the 1.5 s delay, so the late answer arrives within
  // it.
  EXPECT_EQ(visibility_of(*tray), std::optional<bool>(true));
  EXPECT_EQ(tray->backend(), TrayBackend::StatusNotifier);
}

// The desktop portal's colour scheme, answered late: applied when it comes.
TEST(ColorSchemeTest, APortalAnswerThatComesLateIsStillApplied) {
  // Atomic, because the service thread reads it when building the reply.
  std::atomic<unsigned> scheme = 1;  // prefer dark
  FakeBusService portal("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                        R"(<node><interface name="org.freedesktop.portal.Settings">
        <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/>
          <arg type="v" direction="out"/></method>
        <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/>
          <arg type="v" direction="out"/></method>
      </interface></node>)",
                        [&](const std::string& method, GVariant*, const std::string&) -> GVariant* {
                          // Every method is answered after the sleep and the arguments are
                          // ignored; the sleep runs on the service thread.
                          std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the portal is still starting
                          GVariant* value = g_variant_new_uint32(scheme);
                          // Read wraps the value in one more variant than ReadOne, so the reply
                          // matches whichever of the two methods the follower calls.
                          return g_variant_new("(v)", method == "Read" ? g_variant_new_variant(value) : value);
                        });
  std::vector<std::optional<bool>> seen;
  auto follower = brisklist::desktop::follow_color_scheme([&](std::optional<bool> dark) { seen.push_back(dark); });
  // follow_color_scheme returns without blocking on the portal, so no answer has been delivered
  // yet.
  EXPECT_TRUE(seen.empty()) << "nothing is waited for";
  ASSERT_TRUE(pump_until([&] { return !seen.empty(); }, 4000));
  // Exactly one report, dark, after the late answer; no earlier guess is reported before it.
  EXPECT_EQ(seen, std::vector<std::optional<bool>>{true});
}

// Whether GTK draws a widget from the dark variant of its theme: light text.
bool drawn_dark(GtkWidget* widget) {
  GdkRGBA text{};
  gtk_style_context_get_color(gtk_widget_get_style_context(widget), GTK_STATE_FLAG_NORMAL, &text);
  // Weighted sum of the text colour's channels with green counting most; above one half counts as
  // light text, so white (1,1,1) gives 1.0 and reports dark, and black gives 0.
  return 0.2126 * text.red + 0.7152 * text.green + 0.0722 * text.blue > 0.5;
}

bool gtk_prefers_dark() {
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  // The GTK setting that decides which variant GTK's own widgets draw from; the test below expects
  // it to keep following the desktop.
  return dark;
}

// A window's theme shows on GTK's own surfaces (its file dialogs and menus) while
// the preference the pages read as prefers-color-scheme stays the desktop's.
TEST(WindowThemeTest, DialogsAndMenusFollowTheChosenThemeAndThePagesTheDesktop) {
  using shell::Theme;
  // A case gives the desktop theme, the window's own choice (none means follow the desktop) and
  // whether the dialog and menu should draw dark.
  struct Case {
    Theme desktop;
    std::optional<Theme> window;
    bool dark;
  } cases[] = {
      {Theme::Light, Theme::Dark, true},   {Theme::Dark, Theme::Light, false}, {Theme::Dark, Theme::Dark, true},
      {Theme::Light, std::nullopt, false}, {Theme::Dark, std::nullopt, true},
  };
  // The dialog and menu are made once and never shown; their style is re-read after each change of
  // preference.
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new("t", nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "取消", GTK_RESPONSE_CANCEL, nullptr);
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_menu_item_new_with_label("打开主窗口"));
  for (const auto& c : cases) {
    const std::string name = std::string(c.desktop == Theme::Dark ? "dark" : "light") + " desktop, window " +
                             (c.window ? (*c.window == Theme::Dark ? "dark" : "light") : "following");
    {
      // The preference lives only inside this block; destroying it must undo its effect on GTK's
      // surfaces.
      shell::ThemePreference preference;
      preference.set_desktop(c.desktop);
      preference.set_window_choice(c.window);
      // A short pump lets style changes reach the widgets before their colours are read.
      pump_for(20);
      EXPECT_EQ(drawn_dark(dialog), c.dark) << name;
      EXPECT_EQ(drawn_dark(menu), c.dark) << name;
      // The window's choice does not touch gtk-application-prefer-dark-theme, which reflects the
      // desktop only.
      EXPECT_EQ(gtk_prefers_dark(), c.desktop == Theme::Dark) << name;
      EXPECT_EQ(preference.desktop(), c.desktop) << name;
    }
    // Gone with its owner: back to the desktop's.
    pump_for(20);
    // Once the preference is gone, the dialog draws from the desktop's theme again.
    EXPECT_EQ(drawn_dark(dialog), c.desktop == Theme::Dark) << name;
  }
  // A temporary preference set to the light desktop, so later tests do not inherit a dark one.
  shell::ThemePreference().set_desktop(Theme::Light);
  gtk_widget_destroy(dialog);
  gtk_widget_destroy(menu);
}

// The open file chooser of this process, once it is on screen.
GtkFileChooser* find_chooser() {
  GtkFileChooser* found = nullptr;
  // Polls the top-level windows for up to 2 s; if several visible choosers exist, the last one in
  // the list is returned.
  pump_until([&] {
    GList* tops = gtk_window_list_toplevels();
    for (GList* it = tops; it; it = it->next)
      if (GTK_IS_FILE_CHOOSER_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data)))
        found = GTK_FILE_CHOOSER(it->data);
    // Frees only the list, not the windows in it.
    g_list_free(tops);
    return found != nullptr;
  });
  return found;
}

TEST(DialogTest, SaveCompletesABareNameAndCancelAnswersNull) {
  // mkdtemp replaces the Xs in place, so tmpl then holds the created folder's path.
  char tmpl[] = "/tmp/brisklist-dialog-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  FileDialogOptions options;
  // The folder of the default path is where the chooser opens, and its file name part is offered
  // as the name.
  options.default_path = std::string(tmpl) + "/brisklist-backup-20260101.json";
  options.filters = {{"JSON", {"json"}}};

  // A typed name with no extension gets the filter's .json added; one whose extension matches in
  // another case keeps what was typed; cancel answers a JSON null.
  struct Case {
    const char* typed;  // nullptr: cancel
    nlohmann::json answer;
  } cases[] = {
      {"mine", std::string(tmpl) + "/mine.json"},
      {"mine.JSON", std::string(tmpl) + "/mine.JSON"},
      {nullptr, nullptr},
  };
  for (const auto& c : cases) {
    std::optional<shell::Result<nlohmann::json>> answer;
    // Opens the dialog without a parent and returns; the answer comes later through the callback,
    // while the loop runs.
    show_save_dialog(nullptr, options, [&](shell::Result<nlohmann::json> r) { answer = std::move(r); });
    GtkFileChooser* chooser = find_chooser();
    ASSERT_NE(chooser, nullptr);
    char* current = gtk_file_chooser_get_current_name(chooser);
    EXPECT_STREQ(current, "brisklist-backup-20260101.json");  // the page's name is offered
    g_free(current);
    // The chooser answers only once it has read the folder it opened in.
    pump_until([&] {
      char* folder = gtk_file_chooser_get_current_folder(chooser);
      bool loaded = folder && std::string(folder) == tmpl;
      g_free(folder);
      return loaded;
    });
    // For the cancel case the offered name is left alone.
    if (c.typed) gtk_file_chooser_set_current_name(chooser, c.typed);
    // The button, as a user would: the chooser checks the typed name before it answers.
    gtk_button_clicked(GTK_BUTTON(
        gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), c.typed ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL)));
    ASSERT_TRUE(pump_until([&] { return answer.has_value(); }));
    ASSERT_TRUE(answer->ok());
    // A null answer compares equal only to a JSON null, so cancel is told apart from an empty
    // path.
    EXPECT_EQ(answer->value(), c.answer);
  }
  std::filesystem::remove_all(tmpl);
}

TEST(DialogTest, CompletedNameOfAnExistingFileAsksBeforeReplacing) {
  char tmpl[] = "/tmp/brisklist-dialog-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string existing = std::string(tmpl) + "/old.json";
  // The file exists before the dialog opens, so typing "old" completes to a name that is already
  // taken.
  std::ofstream(existing) << "keep";
  FileDialogOptions options;
  options.default_path = std::string(tmpl) + "/x.json";
  options.filters = {{"JSON", {"json"}}};

  // NO then YES, the two answers to the replace question.
  for (int reply : {GTK_RESPONSE_NO, GTK_RESPONSE_YES}) {
    std::optional<shell::Result<nlohmann::json>> answer;
    show_save_dialog(nullptr, options, [&](shell::Result<nlohmann::json> r) { answer = std::move(r); });
    GtkFileChooser* chooser = find_chooser();
    ASSERT_NE(chooser, nullptr);
    pump_until([&] {
      char* folder = gtk_file_chooser_get_current_folder(chooser);
      bool loaded = folder && std::string(folder) == tmpl;
      g_free(folder);
      return loaded;
    });
    gtk_file_chooser_set_current_name(chooser, "old");
    // The question runs its own loop; answer it from a timer inside that loop.
    static int chosen;
    chosen = reply;
    // The timer is added before the click, since the click enters the question's loop and returns
    // only after the question is answered.
    g_timeout_add(
        100,
        [](gpointer) -> gboolean {
          GList* tops = gtk_window_list_toplevels();
          bool answered = false;
          for (GList* it = tops; it; it = it->next)
            if (GTK_IS_MESSAGE_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data))) {
              gtk_dialog_response(GTK_DIALOG(it->data), chosen);
              answered = true;
            }
          g_list_free(tops);
          // Keeps firing every 100 ms until a visible message dialog is found and answered, then
          // removes itself.
          return answered ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
        },
        nullptr);
    gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT)));
    ASSERT_TRUE(pump_until([&] { return answer.has_value(); }));
    ASSERT_TRUE(answer->ok());
    // Declining answers null; agreeing answers the existing file's path.
    EXPECT_EQ(answer->value(), reply == GTK_RESPONSE_YES ? nlohmann::json(existing) : nlohmann::json(nullptr));
  }
  std::filesystem::remove_all(tmpl);
}

TEST(DialogTest, OpenAnswersTheChosenFile) {
  char tmpl[] = "/tmp/brisklist-dialog-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string file = std::string(tmpl) + "/backup.json";
  std::ofstream(file) << "{}";
  FileDialogOptions options;
  options.filters = {{"JSON", {"json"}}};
  std::optional<shell::Result<nlohmann::json>> answer;
  show_open_dialog(nullptr, options, [&](shell::Result<nlohmann::json> r) { answer = std::move(r); });
  GtkFileChooser* chooser = find_chooser();
  ASSERT_NE(chooser, nullptr);
  // Selecting fails if the chooser cannot find the file.
  ASSERT_TRUE(gtk_file_chooser_select_filename(chooser, file.c_str()));
  // The selection shows up once the chooser has loaded the folder, so the pump waits for the
  // chooser to report it.
  pump_until([&] {
    char* selected = gtk_file_chooser_get_filename(chooser);
    bool done = selected && file == selected;
    g_free(selected);
    return done;
  });
  // Answers directly, since opening an existing file needs none of the save dialog's checks.
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(pump_until([&] { return answer.has_value(); }));
  ASSERT_TRUE(answer->ok());
  EXPECT_EQ(answer->value(), file);
  std::filesystem::remove_all(tmpl);
}

// A Wayland compositor's socket that accepts and never answers: a client that
// tries Wayland first shows up as a connection here (and would wait on it).
class SilentWaylandSocket {
 public:
  SilentWaylandSocket() {
    char tmpl[] = "/tmp/brisklist-wayland-XXXXXX";
    // A Wayland client looks for its compositor's socket at the runtime folder joined with
    // WAYLAND_DISPLAY, here this folder and "wayland-fake".
    dir_ = mkdtemp(tmpl);
    path_ = dir_ + "/wayland-fake";
    chmod(dir_.c_str(), 0700);
    // Non-blocking, so refuse_one returns at once when no one is waiting instead of stalling the
    // probe's polling loop.
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path is short, about 40 characters, so it fits in sun_path.
    std::strcpy(addr.sun_path, path_.c_str());
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // Listening is enough for a client's connect to succeed; nothing is ever written to a client.
    listen(fd_, 4);
  }
  ~SilentWaylandSocket() {
    close(fd_);
    // Closing the socket does not remove its file, so the whole folder is deleted.
    std::filesystem::remove_all(dir_);
  }
  const std::string& folder() const { return dir_; }
  // Takes a waiting connection and hangs up on it; true when there was one.
  bool refuse_one() {
    int peer = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    // accept4 fails when no connection is queued, since the socket is non-blocking.
    if (peer < 0) return false;
    close(peer);
    return true;
  }

 private:
  std::string dir_, path_;
  int fd_ = -1;
};

// exit_code stays -1 when the child was killed or did not exit normally.
struct ProbeResult {
  int exit_code = -1;
  bool tried_wayland = false;
};

// Starts this binary afresh (GTK is already set up in this process) to choose
// the backend and open the display in a session that offers both X11 and Wayland.
ProbeResult probe_display_backend(SilentWaylandSocket& wayland, const char* gdk_backend) {
  std::vector<std::string> env_text;
  // Copies the environment except the three variables set below, so DISPLAY and the session bus
  // are inherited unchanged.
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    if (entry.starts_with("GDK_BACKEND=") || entry.starts_with("WAYLAND_DISPLAY=") ||
        entry.starts_with("XDG_RUNTIME_DIR="))
      continue;
    env_text.emplace_back(entry);
  }
  env_text.push_back("XDG_RUNTIME_DIR=" + wayland.folder());
  env_text.push_back("WAYLAND_DISPLAY=wayland-fake");
  // With no backend given, GDK_BACKEND is left unset, so the choice is the program's own.
  if (gdk_backend) env_text.push_back(std::string("GDK_BACKEND=") + gdk_backend);
  std::vector<char*> envp;
  // The pointers go into env_text's strings, which stay alive until the exec.
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  char arg0[] = "desktop_x11_tests", arg1[] = "--display-backend-probe";
  char* argv[] = {arg0, arg1, nullptr};

  ProbeResult result;
  pid_t child = fork();
  if (child == 0) {
    // Runs this same binary again in probe mode; main sees the flag and never starts the tests.
    execve("/proc/self/exe", argv, envp.data());
    // _exit skips this process's exit handlers in the child if exec fails; 127 then reaches the
    // parent as a nonzero exit code.
    _exit(127);
  }
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  // While the child runs, any waiting connection is taken and hung up on every 5 ms, which records
  // that the child tried Wayland and makes its attempt fail rather than hang.
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (wayland.refuse_one()) result.tried_wayland = true;
    // After 20 s the child is killed and reaped, and the result keeps exit_code at -1.
    if (std::chrono::steady_clock::now() > give_up) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One more check after exit catches a connection that was queued just before the child ended.
  if (wayland.refuse_one()) result.tried_wayland = true;
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

int display_backend_probe() {
  // The backend is chosen before GTK opens a display, so the choice decides which display
  // gtk_init_check opens.
  shell::choose_display_backend();
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  // Exit codes: 0 for an X11 display, 1 when GTK could not start, 2 for any other backend.
  return GDK_IS_X11_DISPLAY(gdk_display_get_default()) ? 0 : 2;
}

TEST(DisplayBackend, X11IsChosenUnlessTheUserForcedABackend) {
  SilentWaylandSocket wayland;
  // No GDK_BACKEND set: X11 must be opened without connecting to the Wayland socket.
  ProbeResult chosen = probe_display_backend(wayland, nullptr);
  EXPECT_EQ(chosen.exit_code, 0) << "opens an X11 display";
  EXPECT_FALSE(chosen.tried_wayland) << "never knocks at the Wayland compositor";

  ProbeResult forced_x11 = probe_display_backend(wayland, "x11");
  EXPECT_EQ(forced_x11.exit_code, 0);
  EXPECT_FALSE(forced_x11.tried_wayland);

  // The user's own choice stands, even where it cannot work.
  ProbeResult forced_wayland = probe_display_backend(wayland, "wayland");
  // Forcing Wayland must reach the fake socket, and since it hangs up, the child cannot end with
  // 0.
  EXPECT_TRUE(forced_wayland.tried_wayland);
  EXPECT_NE(forced_wayland.exit_code, 0);
}

}  // namespace

int main(int argc, char** argv) {
  // The probe mode is checked before gtk_init, so the re-executed child starts GTK only through
  // display_backend_probe.
  if (argc == 2 && std::string_view(argv[1]) == "--display-backend-probe") return display_backend_probe();
  // GTK is initialised before the test framework, and it removes the arguments it handles from
  // argc and argv.
  gtk_init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
