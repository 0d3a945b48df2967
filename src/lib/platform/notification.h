// Desktop notifications through the session's notification service (libnotify).
#pragma once

#include <mutex>
#include <string>

#include "shell/result.h"

namespace brisklist::desktop {

// Safe to call from any thread; calls are answered one at a time.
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
  shell::Result<void> notify(const std::string& title, const std::string& body) const;

 private:
  bool server_answers() const;
  bool initialised() const;  // under mutex_
  std::string app_name_;
  mutable std::mutex mutex_;  // libnotify keeps one shared connection to the service
  mutable bool initialised_ = false;
};

}  // namespace brisklist::desktop
