// Which events each window's page listens to, and the events held back for a page
// that does not listen yet (at most 64 per window and 1 MiB of their payloads'
// text, the oldest dropped). A page's event carries at most kPayloadLimit of text:
// every window's page gets it as a script the main thread hands over whole.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/json.h"

namespace shell {

struct PendingEvent {
  std::string event;
  Json payload;
  std::size_t bytes = 0;  // the payload's text
};

class EventRouter {
 public:
  static constexpr std::size_t kQueueLimit = 64;
  static constexpr std::size_t kQueueBytes = std::size_t(1) << 20;
  static constexpr std::size_t kPayloadLimit = std::size_t(64) << 10;

  // Records a page listener; returns the queued events of that name, now to be delivered.
  std::vector<PendingEvent> listen(const std::string& label, const std::string& event, std::int64_t handler);
  void unlisten(const std::string& label, const std::string& event, std::int64_t handler);
  // True when the page listens to `event` and it should be delivered now; otherwise it is queued.
  bool route(const std::string& label, const std::string& event, const Json& payload);
  // A new document in the window: its listeners are gone.
  void page_loaded(const std::string& label);
  void window_gone(const std::string& label);
  std::size_t queued(const std::string& label) const;
  std::size_t queued_bytes(const std::string& label) const;

 private:
  struct WindowEvents {
    std::map<std::string, std::set<std::int64_t>, std::less<>> listeners;
    std::deque<PendingEvent> queue;
    std::size_t queue_bytes = 0;
  };
  std::map<std::string, WindowEvents, std::less<>> windows_;
};

// The script that hands one event to a page: the event only ever travels as a JSON
// string literal, never as code. `bridge` is the bridge object's global name.
std::string delivery_script(std::string_view bridge, std::string_view event, const Json& payload);

}  // namespace shell
