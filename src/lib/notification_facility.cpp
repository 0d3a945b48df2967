// plugin:notification|is_permission_granted, request_permission and notify.
//
// A notification may name the task a click on it opens (`todo`, its id). The click
// shows the main window and sends it "jump-todo", as the quick panel's hand-over
// does; without a task a click does nothing.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "lib/facilities.h"
#include "lib/platform/notification.h"
#include "lib/setup.h"
#include "shell/app.h"
#include "shell/commands.h"

namespace brisklist::desktop {
namespace {

using shell::App;
using shell::arg;
using shell::CommandRegistry;
using shell::Facility;
using shell::Json;

constexpr const char* kNotify = "plugin:notification|notify";

// Runs on the main loop, whichever thread the service's signal arrived on.
std::function<void()> opening(App& app, std::optional<std::int64_t> todo) {
  if (!todo) return {};
  Json payload(std::to_string(*todo));
  return [&app, payload] {
    app.post([&app, payload] {
      brisklist::show_main_window(app);
      shell::best_effort([&] { app.emit_to(brisklist::kMainLabel, "jump-todo", payload); });
    });
  };
}

class NotificationFacility final : public Facility {
 public:
  std::string_view name() const override { return "notification"; }

  void setup(App& app, CommandRegistry& commands) override {
    notifier_ = std::make_shared<Notifier>(app.config().display_name);
    auto notifier = notifier_;
    // A notification service that is slow to answer must not stall the windows:
    // these run on the worker pool.
    commands.add_async<>("plugin:notification|is_permission_granted", {},
                         [notifier] { return Json(notifier->is_permission_granted()); });
    commands.add_async<>("plugin:notification|request_permission", {},
                         [notifier] { return Json(notifier->request_permission()); });
    commands.add_async<Json>(kNotify, {"options"}, [notifier, &app](Json options) {
      auto title = arg<std::string>(kNotify, "title", options);
      auto body = arg<std::optional<std::string>>(kNotify, "body", options);
      auto todo = arg<std::optional<std::int64_t>>(kNotify, "todo", options);
      return notifier->notify(title, body.value_or(""), opening(app, todo));
    });
  }

  void exit_notice(App&) override { notifier_.reset(); }

 private:
  std::shared_ptr<Notifier> notifier_;
};

}  // namespace

std::unique_ptr<shell::Facility> make_notification_facility() { return std::make_unique<NotificationFacility>(); }

}  // namespace brisklist::desktop
