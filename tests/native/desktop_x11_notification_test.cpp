// Notifications against a service the test plays on a private D-Bus session:
// what reaches it, how the body is escaped, and what a click runs.
#include <gtest/gtest.h>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lib/platform/notification.h"

#include "desktop_x11_support.h"

using namespace brisklist::desktop;
using namespace x11_test;

namespace {

// The notification service's interface, as the notifier calls it.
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

TEST(NotificationTest, ReachesTheSessionNotificationService) {
  Notifier notifier("素笺");
  EXPECT_FALSE(notifier.is_permission_granted());  // no service on this bus yet
  EXPECT_EQ(notifier.request_permission(), "denied");
  EXPECT_FALSE(notifier.notify("t", "b").ok());

  struct Received {
    std::string app, summary, body;
  };
  std::vector<Received> received;
  FakeBusService server("org.freedesktop.Notifications", "/org/freedesktop/Notifications", kNotificationsInterface,
                        [&](const std::string& method, GVariant* params, const std::string&) -> GVariant* {
                          if (method == "Notify") {
                            const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
                            guint32 replaces = 0;
                            g_variant_get(params, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body,
                                          nullptr, nullptr, nullptr);
                            std::lock_guard lock(server.mutex);
                            received.push_back({app, summary, body});
                            return g_variant_new("(u)", 1u);
                          }
                          if (method == "GetServerInformation")
                            return g_variant_new("(ssss)", "fake", "tests", "1", "1.2");
                          if (method == "GetCapabilities") {
                            const char* caps[] = {"body", nullptr};
                            return g_variant_new("(^as)", caps);
                          }
                          return nullptr;
                        });

  EXPECT_TRUE(notifier.is_permission_granted());
  EXPECT_EQ(notifier.request_permission(), "granted");
  auto sent = notifier.notify("待办到期", "写周报");
  ASSERT_TRUE(sent.ok()) << sent.error();
  std::lock_guard lock(server.mutex);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].app, "素笺");
  EXPECT_EQ(received[0].summary, "待办到期");
  EXPECT_EQ(received[0].body, "写周报");
}

// A notification service with the given capabilities that records what it is sent.
class RecordingNotificationService {
 public:
  struct Received {
    guint32 id;
    std::string summary, body;
    std::vector<std::string> actions;
  };

  explicit RecordingNotificationService(std::vector<std::string> caps)
      : caps_(std::move(caps)),
        service_("org.freedesktop.Notifications", "/org/freedesktop/Notifications", kNotificationsInterface,
                 [this](const std::string& method, GVariant* params, const std::string&) -> GVariant* {
                   if (method == "Notify") {
                     const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
                     guint32 replaces = 0;
                     GVariantIter* actions = nullptr;
                     g_variant_get(params, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions,
                                   nullptr, nullptr);
                     shell::GVariantIterPtr owned_actions(actions);
                     Received r{0, summary, body, {}};
                     const char* action = nullptr;
                     while (g_variant_iter_loop(actions, "&s", &action)) r.actions.emplace_back(action);
                     std::lock_guard lock(service_.mutex);
                     r.id = static_cast<guint32>(received_.size() + 1);
                     received_.push_back(r);
                     return g_variant_new("(u)", r.id);
                   }
                   if (method == "GetServerInformation") return g_variant_new("(ssss)", "fake", "tests", "1", "1.2");
                   if (method == "GetCapabilities") {
                     std::vector<const char*> caps;
                     for (const auto& c : caps_) caps.push_back(c.c_str());
                     caps.push_back(nullptr);
                     return g_variant_new("(^as)", caps.data());
                   }
                   return nullptr;
                 }) {}

  std::vector<Received> received() {
    std::lock_guard lock(service_.mutex);
    return received_;
  }
  void click(guint32 id, const char* action) {
    service_.emit("org.freedesktop.Notifications", "ActionInvoked", g_variant_new("(us)", id, action));
  }
  void close(guint32 id, guint32 reason) {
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
  std::optional<shell::Result<void>> sent;
  std::thread([&] { sent = notifier.notify(title, body, std::move(on_click)); }).join();
  return std::move(*sent);
}

// A task's title is text: it goes out escaped where the service reads the body as
// markup, and as typed where it does not (escaping there would show the entities).
// The summary is plain text everywhere.
TEST(NotificationTest, BodyIsEscapedExactlyWhereTheServiceReadsMarkup) {
  const std::string title = "素笺 & <b>提醒</b>";
  const std::string body = R"(<a href="http://x/">链接</a> & <img src=y> 3<5 'q')";
  struct Case {
    std::vector<std::string> caps;
    std::string sent_body;
  } cases[] = {
      {{"body", "body-markup"},
       "&lt;a href=&quot;http://x/&quot;&gt;链接&lt;/a&gt; &amp; &lt;img src=y&gt; 3&lt;5 &apos;q&apos;"},
      {{"body"}, body},
  };
  for (const auto& c : cases) {
    Notifier notifier("素笺");
    RecordingNotificationService service(c.caps);
    ASSERT_TRUE(notify_from_worker(notifier, title, body, {}).ok());
    auto received = service.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].summary, title);
    EXPECT_EQ(received[0].body, c.sent_body) << c.caps.size();
  }
}

// A click runs the notification's own action, once, however long after it went out;
// the service's word that it closed lets it go. Without the "actions" capability no
// action is offered at all.
TEST(NotificationTest, AClickRunsTheActionWhereTheServiceOffersActions) {
  {
    Notifier notifier("素笺");
    RecordingNotificationService service({"body"});
    int clicks = 0;
    ASSERT_TRUE(notify_from_worker(notifier, "素笺提醒", "写周报", [&] { ++clicks; }).ok());
    ASSERT_EQ(service.received().size(), 1u);
    EXPECT_TRUE(service.received()[0].actions.empty());
    EXPECT_EQ(notifier.clickable_count(), 0u);
  }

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
  EXPECT_EQ(notifier.clickable_count(), 2u);

  // Long after the senders are gone: the notifications are still held for their clicks.
  pump_for(200);
  service.click(received[1].id, "default");
  ASSERT_TRUE(pump_until([&] { return !clicked.empty(); }));
  service.close(received[1].id, 2);
  ASSERT_TRUE(pump_until([&] { return notifier.clickable_count() == 1; }));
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
  Notifier notifier("素笺");
  RecordingNotificationService service({"body", "actions"});
  int clicks = 0;
  for (std::size_t i = 0; i < Notifier::kMaxClickable + 5; ++i)
    ASSERT_TRUE(notifier.notify("素笺提醒", "任务", [&] { ++clicks; }).ok());
  EXPECT_EQ(notifier.clickable_count(), Notifier::kMaxClickable);
  service.click(1, "default");  // pushed out
  service.click(static_cast<guint32>(Notifier::kMaxClickable + 5), "default");
  ASSERT_TRUE(pump_until([&] { return clicks == 1; }));
  pump_for(200);
  EXPECT_EQ(clicks, 1);
}

}  // namespace
