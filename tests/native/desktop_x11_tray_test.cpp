// The tray icon and its menu against a real X server and a private D-Bus session:
// a StatusNotifier host that is there, comes late, goes, or answers slowly, and
// the XEmbed icon where there is none.
#include <gtest/gtest.h>
// X11 defines macros (None, Bool, Status) that must come after the test framework.
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/platform/tray.h"

#include "desktop_x11_support.h"

using namespace brisklist::desktop;
using namespace x11_test;

namespace {

// The answer whether the icon can be seen, once the bus has answered.
std::optional<bool> visibility_of(Tray& tray) {
  std::optional<bool> seen;
  tray.when_visibility_known([&](bool v) { seen = v; });
  pump_until([&] { return seen.has_value(); }, 3000);
  return seen;
}

TEST(TrayTest, MenuItemsFollowTheirEnabledState) {
  std::vector<std::string> chosen;
  int left_clicks = 0;
  auto tray = Tray::create({"brisklist-tray",
                            "素笺 - 点击打开主窗口，右键更多",
                            nullptr,
                            {{"bl-drawer", "显示抽屉"}, {"bl-show", "打开主窗口"}, {"bl-quit", "退出素笺"}},
                            [&](const std::string& id) { chosen.push_back(id); },
                            [&] { ++left_clicks; }});
  ASSERT_TRUE(tray.ok()) << tray.error();
  Tray& t = *tray.value();
  EXPECT_TRUE(t.item_enabled("bl-drawer"));
  // Bare Xvfb: no StatusNotifier host, no XEmbed tray.
  EXPECT_EQ(visibility_of(t), std::optional<bool>(false));
  EXPECT_EQ(t.backend(), TrayBackend::StatusIcon);

  t.set_item_enabled("bl-drawer", false);
  t.activate_item("bl-drawer");
  EXPECT_TRUE(chosen.empty());
  t.set_item_enabled("bl-drawer", true);
  t.activate_item("bl-drawer");
  t.activate_item("bl-quit");
  t.activate_item("no-such-item");
  t.set_item_enabled("no-such-item", false);
  EXPECT_EQ(chosen, (std::vector<std::string>{"bl-drawer", "bl-quit"}));
  EXPECT_EQ(left_clicks, 0);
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
  std::vector<std::pair<std::string, std::string>> registered;  // sender, item path
  FakeBusService watcher(
      "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", kWatcherInterface,
      [&](const std::string& method, GVariant* params, const std::string& sender) -> GVariant* {
        if (method == "RegisterStatusNotifierItem") {
          const char* item = nullptr;
          g_variant_get(params, "(&s)", &item);
          std::lock_guard lock(watcher.mutex);
          registered.emplace_back(sender, item);
        }
        return nullptr;
      },
      [](const std::string& name) -> GVariant* {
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
  shell::GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  std::optional<std::string> title;
  g_dbus_connection_call(
      bus.get(), item.first.c_str(), path.c_str(), "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Title"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 2000,
      nullptr,
      [](GObject* source, GAsyncResult* result, gpointer out) {
        shell::GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
        auto* text = static_cast<std::optional<std::string>*>(out);
        if (!reply) {
          *text = "<no answer>";
          return;
        }
        GVariant* raw_value = nullptr;
        g_variant_get(reply.get(), "(v)", &raw_value);
        shell::GVariantPtr value(raw_value);
        *text = g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING) ? g_variant_get_string(value.get(), nullptr)
                                                                         : "<not text>";
      },
      &title);
  ASSERT_TRUE(pump_until([&] { return title.has_value(); }, 3000));
  EXPECT_EQ(*title, "素笺 - 点击打开主窗口，右键更多") << item.first << " " << item.second;

  tray.value()->set_item_enabled("bl-drawer", false);
  tray.value()->activate_item("bl-drawer");
  tray.value()->activate_item("bl-show");
  EXPECT_EQ(chosen, std::vector<std::string>{"bl-show"});
}

// A StatusNotifier watcher with a host registered, answering its host question
// after `delay`; records the items that register with it.
class FakeWatcher {
 public:
  explicit FakeWatcher(std::chrono::milliseconds delay = {})
      : service_(
            "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", kWatcherInterface,
            [this](const std::string& method, GVariant*, const std::string&) -> GVariant* {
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
    host_ = registered;
    service_.emit("org.kde.StatusNotifierWatcher",
                  registered ? "StatusNotifierHostRegistered" : "StatusNotifierHostUnregistered", nullptr);
  }

 private:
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
  return tray ? std::move(tray.value()) : nullptr;
}

// Started at login before the panel: the icon moves to the host when it comes,
// and back to an XEmbed icon when it goes, keeping what the page disabled.
TEST(TrayTest, FollowsAStatusNotifierHostThatComesLaterAndGoes) {
  std::vector<std::string> chosen;
  auto tray = plain_tray(chosen);
  ASSERT_TRUE(tray);
  EXPECT_EQ(visibility_of(*tray), std::optional<bool>(false));
  EXPECT_EQ(tray->backend(), TrayBackend::StatusIcon);
  tray->set_item_enabled("bl-drawer", false);
  {
    FakeWatcher watcher;
    ASSERT_TRUE(pump_until([&] { return tray->backend() == TrayBackend::StatusNotifier; }, 3000));
    EXPECT_TRUE(pump_until([&] { return watcher.items() > 0; }, 3000)) << "the item registers with the host";
    EXPECT_FALSE(tray->item_enabled("bl-drawer"));
    tray->activate_item("bl-drawer");
    tray->activate_item("bl-show");
  }
  ASSERT_TRUE(pump_until([&] { return tray->backend() == TrayBackend::StatusIcon; }, 3000));
  EXPECT_FALSE(tray->item_enabled("bl-drawer"));
  tray->activate_item("bl-drawer");
  EXPECT_EQ(chosen, std::vector<std::string>{"bl-show"});
}

// Whether closing the main window may hide it: asked at each close, so a tray or a
// host that came or went after the start counts.
TEST(TrayTest, ShownFollowsATrayThatComesAndGoes) {
  std::vector<std::string> chosen;
  auto tray = plain_tray(chosen);
  ASSERT_TRUE(tray);
  EXPECT_FALSE(tray->shown()) << "no answer yet, no XEmbed tray";
  EXPECT_EQ(visibility_of(*tray), std::optional<bool>(false));
  EXPECT_FALSE(tray->shown());
  {
    OtherClient other;
    ASSERT_NE(other.get(), nullptr);
    Display* d = other.get();
    Window manager = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(d));
    XSetSelectionOwner(d, XInternAtom(d, selection.c_str(), False), manager, CurrentTime);
    XSync(d, False);
    EXPECT_TRUE(tray->shown()) << "an XEmbed tray started after the program";
  }
  EXPECT_TRUE(pump_until([&] { return !tray->shown(); })) << "the XEmbed tray ended";
  {
    FakeWatcher watcher;
    EXPECT_TRUE(pump_until([&] { return tray->shown(); }, 3000)) << "a StatusNotifier host came";
    watcher.set_host(false);
    EXPECT_TRUE(pump_until([&] { return !tray->shown(); }, 3000)) << "the host went, the watcher stayed";
    EXPECT_EQ(tray->backend(), TrayBackend::StatusIcon);
    watcher.set_host(true);
    EXPECT_TRUE(pump_until([&] { return tray->shown(); }, 3000)) << "a host came back";
  }
  EXPECT_TRUE(pump_until([&] { return !tray->shown(); }, 3000)) << "the watcher went";
}

// A bus that is slow to answer never holds up the interface thread: the tray is
// made at once and takes the host when the answer comes, however late.
TEST(TrayTest, ASlowAnswerIsAwaitedWithoutBlocking) {
  FakeWatcher watcher(std::chrono::milliseconds(1500));
  std::vector<std::string> chosen;
  auto tray = plain_tray(chosen);
  ASSERT_TRUE(tray);
  EXPECT_EQ(tray->backend(), TrayBackend::Pending);
  EXPECT_EQ(visibility_of(*tray), std::optional<bool>(true));
  EXPECT_EQ(tray->backend(), TrayBackend::StatusNotifier);
}

}  // namespace
