#include "lib/platform/notification.h"

#include <libnotify/notify.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace brisklist::desktop {
namespace {

// The action the service runs for a click on the notification's body.
constexpr const char* kDefaultAction = "default";
constexpr const char* kDefaultActionLabel = "查看";

void free_caps(GList* caps) { g_list_free_full(caps, g_free); }
using CapsPtr = shell::GlibPtr<GList, free_caps>;

}  // namespace

Notifier::Notifier(std::string app_name) : app_name_(std::move(app_name)) {}

Notifier::~Notifier() {
  {
    std::lock_guard lock(clickable_mutex_);
    for (auto& held : clickable_) {
      g_signal_handlers_disconnect_by_data(held.note.get(), this);
      notify_notification_clear_actions(held.note.get());
    }
    clickable_.clear();
  }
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

// Asked at each notification: the service may have been replaced since the last one.
Notifier::ServerCaps Notifier::server_caps() const {
  ServerCaps caps;
  CapsPtr list(notify_get_server_caps());
  for (GList* it = list.get(); it; it = it->next) {
    const auto* cap = static_cast<const char*>(it->data);
    if (!cap) continue;
    if (std::strcmp(cap, "actions") == 0) caps.actions = true;
    else if (std::strcmp(cap, "body-markup") == 0) caps.body_markup = true;
  }
  return caps;
}

std::string Notifier::request_permission() const { return is_permission_granted() ? "granted" : "denied"; }

shell::Result<void> Notifier::notify(const std::string& title, const std::string& body,
                                     std::function<void()> on_click) const {
  std::lock_guard lock(mutex_);
  if (!initialised()) return shell::fail("notification service unavailable");
  const ServerCaps caps = server_caps();
  // The summary is plain text to every service; the body is markup only to one that
  // says so, and a task's title must show as typed there, "<" and "&" included.
  // Escaping for a service without markup would show the entities instead.
  shell::GCharPtr escaped(caps.body_markup ? g_markup_escape_text(body.c_str(), -1) : nullptr);
  const char* shown_body = escaped ? escaped.get() : body.c_str();
  shell::GObjectPtr<NotifyNotification> note(
      notify_notification_new(title.c_str(), *shown_body ? shown_body : nullptr, nullptr));
  if (!note) return shell::fail("notification service unavailable");
  NotifyNotification* raw_note = note.get();
  const bool clickable = on_click && caps.actions;
  if (clickable) {
    notify_notification_add_action(raw_note, kDefaultAction, kDefaultActionLabel, &Notifier::on_action,
                                   const_cast<Notifier*>(this), nullptr);
    g_signal_connect(raw_note, "closed", G_CALLBACK(&Notifier::on_closed), const_cast<Notifier*>(this));
    // Held before it is shown: the click may come before this call returns.
    hold(shell::ref_object(raw_note), std::move(on_click));
  }
  GError* raw = nullptr;
  bool shown = notify_notification_show(raw_note, &raw);
  shell::GErrorPtr error(raw);
  if (!shown) {
    if (clickable) release(raw_note);
    return shell::fail(error ? error->message : "notification could not be shown");
  }
  return {};
}

std::size_t Notifier::clickable_count() const {
  std::lock_guard lock(clickable_mutex_);
  return clickable_.size();
}

void Notifier::hold(shell::GObjectPtr<NotifyNotification> note, std::function<void()> on_click) const {
  std::vector<Clickable> dropped;  // let go of outside the lock
  std::lock_guard lock(clickable_mutex_);
  while (clickable_.size() >= kMaxClickable) {
    g_signal_handlers_disconnect_by_data(clickable_.front().note.get(), const_cast<Notifier*>(this));
    notify_notification_clear_actions(clickable_.front().note.get());
    dropped.push_back(std::move(clickable_.front()));
    clickable_.erase(clickable_.begin());
  }
  clickable_.push_back({std::move(note), std::move(on_click)});
}

void Notifier::release(NotifyNotification* note) const {
  Clickable dropped;
  {
    std::lock_guard lock(clickable_mutex_);
    auto it =
        std::find_if(clickable_.begin(), clickable_.end(), [&](const Clickable& c) { return c.note.get() == note; });
    if (it == clickable_.end()) return;
    g_signal_handlers_disconnect_by_data(note, const_cast<Notifier*>(this));
    dropped = std::move(*it);
    clickable_.erase(it);
  }
}

void Notifier::on_action(NotifyNotification* note, char* action, void* self_ptr) {
  auto* self = static_cast<const Notifier*>(self_ptr);
  if (!action || std::strcmp(action, kDefaultAction) != 0) return;
  std::function<void()> click;
  {
    std::lock_guard lock(self->clickable_mutex_);
    for (const auto& held : self->clickable_)
      if (held.note.get() == note) click = held.on_click;
  }
  if (click) click();
}

// The service's word that the notification is gone (expired, dismissed, clicked).
void Notifier::on_closed(NotifyNotification* note, void* self_ptr) {
  static_cast<const Notifier*>(self_ptr)->release(note);
}

}  // namespace brisklist::desktop
