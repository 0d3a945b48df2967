/*
 * Keeps, per window label, the page's listeners and a queue of events that arrived with no
 * listener. listen hands back the queued events of its name. route either says "deliver now" or
 * queues, trimming the oldest. delivery_script turns one event into the script that hands it to
 * the page. Entries are created on first use by label and end only with window_gone.
 */
#include "shell/events.h"

#include "shell/json_text.h"

namespace shell {

std::vector<PendingEvent> EventRouter::listen(const std::string& label, const std::string& event,
                                              std::int64_t handler) {
  // The window entry is created here if absent. Matching events leave the queue in arrival order,
  // and each one's bytes are taken off the total.
  auto& w = windows_[label];
  w.listeners[event].insert(handler);
  std::vector<PendingEvent> ready;
  for (auto it = w.queue.begin(); it != w.queue.end();) {
    if (it->event == event) {
      w.queue_bytes -= it->bytes;
      ready.push_back(std::move(*it));
      it = w.queue.erase(it);
    } else {
      ++it;
    }
  }
  return ready;
}

void EventRouter::unlisten(const std::string& label, const std::string& event, std::int64_t handler) {
  auto w = windows_.find(label);
  if (w == windows_.end()) return;
  auto l = w->second.listeners.find(event);
  if (l == w->second.listeners.end()) return;
  l->second.erase(handler);
  if (l->second.empty()) w->second.listeners.erase(l);
}

bool EventRouter::route(const std::string& label, const std::string& event, const Json& payload) {
  auto& w = windows_[label];
  // Listened events are neither queued nor counted; the caller delivers them.
  if (w.listeners.count(event)) return true;
  const std::size_t bytes = json_text(payload).size();
  // A payload over 1 MiB could never fit, and would empty the queue only to be dropped itself, so
  // it is refused first.
  if (bytes > kQueueBytes) return false;  // more than the whole queue holds: dropped
  w.queue.push_back({event, payload, bytes});
  w.queue_bytes += bytes;
  // The newest event stays. The 65th queued event pushes out the oldest, as does any push that
  // brings the total past 1 MiB.
  while (w.queue.size() > kQueueLimit || w.queue_bytes > kQueueBytes) {
    w.queue_bytes -= w.queue.front().bytes;
    w.queue.pop_front();
  }
  return false;
}

// Queued events survive a new document, so a page that listens again after loading still receives
// them.
void EventRouter::page_loaded(const std::string& label) { windows_[label].listeners.clear(); }

void EventRouter::window_gone(const std::string& label) { windows_.erase(label); }

std::size_t EventRouter::queued(const std::string& label) const {
  auto w = windows_.find(label);
  return w == windows_.end() ? 0 : w->second.queue.size();
}

std::size_t EventRouter::queued_bytes(const std::string& label) const {
  auto w = windows_.find(label);
  return w == windows_.end() ? 0 : w->second.queue_bytes;
}

std::string delivery_script(std::string_view bridge, std::string_view event, const Json& payload) {
  Json envelope = {{"event", event}, {"payload", payload}};
  // The envelope is dumped with non-ASCII escaped and invalid UTF-8 replaced.
  std::string text = envelope.dump(-1, ' ', true, Json::error_handler_t::replace);
  // The envelope text is dumped again as a JSON string, so the page receives a string literal to
  // parse, not an object expression.
  std::string literal = Json(text).dump(-1, ' ', true);
  const std::string target = "window[" + Json(bridge).dump(-1, ' ', true) + "]";
  // The guard skips the call when the page has no bridge object. Bridge "b" gives window["b"] &&
  // window["b"].deliver("{\"event\":…}");
  return target + " && " + target + ".deliver(" + literal + ");";
}

}  // namespace shell
