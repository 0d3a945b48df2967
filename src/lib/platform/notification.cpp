#include "lib/platform/notification.h"

#include <libnotify/notify.h>

#include <memory>
#include <utility>

#include "shell/glib_ptr.h"

namespace brisklist::desktop {

Notifier::Notifier(std::string app_name) : app_name_(std::move(app_name)) {}

Notifier::~Notifier() {
  if (initialised_ && notify_is_initted()) notify_uninit();
}

// At the first call, on whichever worker thread it runs: loading and initialising
// libnotify then costs the start nothing.
bool Notifier::initialised() const {
  if (!initialised_) {
    initialised_ = true;
    if (!notify_is_initted()) notify_init(app_name_.c_str());
  }
  return notify_is_initted();
}

bool Notifier::is_permission_granted() const {
  std::lock_guard lock(mutex_);
  return server_answers();
}

bool Notifier::server_answers() const {
  if (!initialised()) return false;
  char *name = nullptr, *vendor = nullptr, *version = nullptr, *protocol_version = nullptr;
  bool answers = notify_get_server_info(&name, &vendor, &version, &protocol_version);
  const shell::GCharPtr owned[] = {shell::GCharPtr(name), shell::GCharPtr(vendor), shell::GCharPtr(version),
                                   shell::GCharPtr(protocol_version)};
  return answers;
}

std::string Notifier::request_permission() const { return is_permission_granted() ? "granted" : "denied"; }

shell::Result<void> Notifier::notify(const std::string& title, const std::string& body) const {
  std::lock_guard lock(mutex_);
  if (!initialised()) return shell::fail("notification service unavailable");
  shell::GObjectPtr<NotifyNotification> note(
      notify_notification_new(title.c_str(), body.empty() ? nullptr : body.c_str(), nullptr));
  GError* raw = nullptr;
  bool shown = notify_notification_show(note.get(), &raw);
  shell::GErrorPtr error(raw);
  if (!shown) return shell::fail(error ? error->message : "notification could not be shown");
  return {};
}

}  // namespace brisklist::desktop
