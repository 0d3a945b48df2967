// libnotify, loaded on first use (see lib/on_demand_library.h): the notification
// facility first talks to the service from a worker thread, long after the start,
// so neither the start nor the interface thread pays for loading it. Without the
// library, nothing is initialised and the facility answers "no service".
#include <libnotify/notify.h>

#include "shell/on_demand_library.h"

namespace {

shell::OnDemandLibrary& libnotify() {
  static shell::OnDemandLibrary library("libnotify.so.4");
  return library;
}

// The library's own `name`, looked up once.
#define LIBNOTIFY(name) static auto* const real = libnotify().function<decltype(name)>(#name)

}  // namespace

extern "C" {

gboolean notify_init(const char* app_name) {
  LIBNOTIFY(notify_init);
  return real ? real(app_name) : FALSE;
}

void notify_uninit() {
  LIBNOTIFY(notify_uninit);
  if (real) real();
}

gboolean notify_is_initted() {
  LIBNOTIFY(notify_is_initted);
  return real ? real() : FALSE;
}

gboolean notify_get_server_info(char** name, char** vendor, char** version, char** spec_version) {
  LIBNOTIFY(notify_get_server_info);
  return real ? real(name, vendor, version, spec_version) : FALSE;
}

NotifyNotification* notify_notification_new(const char* summary, const char* body, const char* icon) {
  LIBNOTIFY(notify_notification_new);
  return real ? real(summary, body, icon) : nullptr;
}

gboolean notify_notification_show(NotifyNotification* notification, GError** error) {
  LIBNOTIFY(notify_notification_show);
  return real ? real(notification, error) : FALSE;
}

GList* notify_get_server_caps() {
  LIBNOTIFY(notify_get_server_caps);
  return real ? real() : nullptr;
}

void notify_notification_add_action(NotifyNotification* notification, const char* action, const char* label,
                                    NotifyActionCallback callback, gpointer user_data, GFreeFunc free_func) {
  LIBNOTIFY(notify_notification_add_action);
  if (real) real(notification, action, label, callback, user_data, free_func);
}

void notify_notification_clear_actions(NotifyNotification* notification) {
  LIBNOTIFY(notify_notification_clear_actions);
  if (real) real(notification);
}

}  // extern "C"
