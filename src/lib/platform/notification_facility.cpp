// plugin:notification|is_permission_granted, request_permission and notify.
#include <memory>

#include "lib/platform/facilities.h"
#include "lib/platform/notification.h"
#include "shell/app.h"
#include "shell/commands.h"

namespace brisklist::desktop {
namespace {

using shell::App;
using shell::arg;
using shell::CommandRegistry;
using shell::Facility;
using shell::Json;

// Every command shares one Notifier made here from the app's display name; its mutex answers
// concurrent calls from the worker pool one at a time.
class NotificationFacility final : public Facility {
 public:
  std::string_view name() const override { return "notification"; }

  void setup(App& app, CommandRegistry& commands) override {
    notifier_ = std::make_shared<Notifier>(app.config().display_name);
    // Each handler captures this shared copy rather than `this`, so a handler still running keeps
    // the Notifier alive after exit_notice.
    auto notifier = notifier_;
    // A notification service that is slow to answer must not stall the windows:
    // these run on the worker pool.
    commands.add_async<>("plugin:notification|is_permission_granted", {},
                         [notifier] { return Json(notifier->is_permission_granted()); });
    commands.add_async<>("plugin:notification|request_permission", {},
                         [notifier] { return Json(notifier->request_permission()); });
    commands.add_async<Json>("plugin:notification|notify", {"options"}, [notifier](Json options) {
      auto title = arg<std::string>("plugin:notification|notify", "title", options);
      // An absent body becomes the empty string, which notify sends as no body at all.
      auto body = arg<std::optional<std::string>>("plugin:notification|notify", "body", options);
      return notifier->notify(title, body.value_or(""));
    });
  }

  // Releases only the facility's reference; the Notifier's destructor, which drops held clickable
  // notifications and uninitialises libnotify, runs once the last handler copy goes.
  void exit_notice(App&) override { notifier_.reset(); }

 private:
  std::shared_ptr<Notifier> notifier_;
};

}  // namespace

std::unique_ptr<shell::Facility> make_notification_facility() { return std::make_unique<NotificationFacility>(); }

}  // namespace brisklist::desktop
