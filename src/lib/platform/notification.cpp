#include "lib/platform/notification.h"

#include <libnotify/notify.h>

#include <memory>

#include "shell/glib_ptr.h"

namespace brisklist::desktop {

Notifier::Notifier(std::string app_name) {
  if (!notify_is_initted()) notify_init(app_name.c_str());
}

Notifier::~Notifier() {
  if (notify_is_initted()) notify_uninit();
}

bool Notifier::is_permission_granted() const {
  std::lock_guard lock(mutex_);
  return server_answers();
}

bool Notifier::server_answers() const {
  if (!notify_is_initted()) return false;
  char *name = nullptr, *vendor = nullptr, *version = nullptr, *protocol_version = nullptr;
  bool answers = notify_get_server_info(&name, &vendor, &version, &protocol_version);
  const shell::GCharPtr owned[] = {shell::GCharPtr(name), shell::GCharPtr(vendor), shell::GCharPtr(version),
                                   shell::GCharPtr(protocol_version)};
  return answers;
}

std::string Notifier::request_permission() const { return is_permission_granted() ? "granted" : "denied"; }

shell::Result<void> Notifier::notify(const std::string& title, const std::string& body) const {
  std::lock_guard lock(mutex_);
  if (!notify_is_initted()) return shell::fail("notification service unavailable");
  shell::GObjectPtr<NotifyNotification> note(
      notify_notification_new(title.c_str(), body.empty() ? nullptr : body.c_str(), nullptr));
  GError* raw = nullptr;
  bool shown = notify_notification_show(note.get(), &raw);
  shell::GErrorPtr error(raw);
  if (!shown) return shell::fail(error ? error->message : "notification could not be shown");
  return {};
}

}  // namespace brisklist::desktop
