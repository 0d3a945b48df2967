// Desktop notifications through the session's notification service (libnotify).
//
// A notification that a click should act on carries the "default" action, offered
// only where the service announces actions. The service reports the click (and
// the notification's end) as signals on libnotify's shared connection, which GLib
// delivers on the main loop; libnotify drops them for a notification object that
// is gone, so the Notifier holds each such notification until the service says it
// closed (or, past kMaxClickable, until newer ones push it out).
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "shell/glib_ptr.h"
#include "shell/result.h"

typedef struct _NotifyNotification NotifyNotification;

namespace brisklist::desktop {

// Safe to call from any thread; calls are answered one at a time. Clicks run on
// the thread of the default main loop.
class Notifier {
 public:
  explicit Notifier(std::string app_name);
  ~Notifier();
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  // The desktop asks no permission: "granted" means a notification service answers.
  bool is_permission_granted() const;
  // "granted" when a service answers, otherwise "denied".
  std::string request_permission() const;
  // The title goes out as plain text (the summary never carries markup); the body is
  // escaped where the service would read it as markup. `on_click`, when given, runs
  // for a click on the notification where the service supports actions.
  shell::Result<void> notify(const std::string& title, const std::string& body,
                             std::function<void()> on_click = {}) const;

  // Notifications still held for their click (tests).
  std::size_t clickable_count() const;

  // Clickable notifications kept at once; the service normally closes them long before.
  static constexpr std::size_t kMaxClickable = 32;

 private:
  struct Clickable {
    shell::GObjectPtr<NotifyNotification> note;
    std::function<void()> on_click;
  };
  struct ServerCaps {
    bool actions = false;
    bool body_markup = false;
  };

  bool server_answers() const;
  bool initialised() const;        // under mutex_
  ServerCaps server_caps() const;  // under mutex_
  void hold(shell::GObjectPtr<NotifyNotification> note, std::function<void()> on_click) const;
  void release(NotifyNotification* note) const;
  static void on_action(NotifyNotification* note, char* action, void* self);
  static void on_closed(NotifyNotification* note, void* self);

  std::string app_name_;
  mutable std::mutex mutex_;  // libnotify keeps one shared connection to the service
  mutable bool initialised_ = false;
  mutable std::mutex clickable_mutex_;        // the main loop's clicks and closes against the senders
  mutable std::vector<Clickable> clickable_;  // oldest first
};

}  // namespace brisklist::desktop
