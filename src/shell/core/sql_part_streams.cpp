#include <chrono>
#include <deque>
#include <string>

#include "shell/sql_pool.h"

namespace shell {

std::uint64_t SqlPartStreams::open(Answer first) {
  drop_idle();
  const std::uint64_t id = next_id_++;
  Stream& stream = streams_[id];
  stream.waiting.push_back(std::move(first));
  stream.touched = std::chrono::steady_clock::now();
  return id;
}

void SqlPartStreams::deliver(std::uint64_t id, SqlResult part) {
  auto it = streams_.find(id);
  if (it == streams_.end()) return;  // dropped meanwhile
  Stream& stream = it->second;
  const std::size_t size = size_of(part);
  stream.ready.push_back(std::move(part));
  stream.ready_bytes += size;
  held_ += size;
  stream.touched = std::chrono::steady_clock::now();
  hand(id, stream);
  // Still held after the waiting requests took theirs: past the bound, the select
  // goes. Nobody waits for it, or the part would have been handed on.
  if (auto left = streams_.find(id); left != streams_.end() && held_ > held_limit_) {
    held_ -= left->second.ready_bytes;
    streams_.erase(left);
  }
}

bool SqlPartStreams::next(std::uint64_t id, Answer answer) {
  drop_idle();
  auto it = streams_.find(id);
  if (it == streams_.end()) return false;
  it->second.waiting.push_back(std::move(answer));
  it->second.touched = std::chrono::steady_clock::now();
  hand(id, it->second);
  return true;
}

// Pairs made parts with waiting requests, in order. After the last part (or a
// failure) the select is closed and the requests sent ahead beyond it are told so.
void SqlPartStreams::hand(std::uint64_t id, Stream& stream) {
  while (!stream.ready.empty() && !stream.waiting.empty()) {
    SqlResult part = std::move(stream.ready.front());
    stream.ready.pop_front();
    stream.ready_bytes -= size_of(part);
    held_ -= size_of(part);
    Answer answer = std::move(stream.waiting.front());
    stream.waiting.pop_front();
    const bool last = !part.ok() || !part.value().more;
    std::deque<Answer> beyond;
    if (last) {
      beyond.swap(stream.waiting);
      held_ -= stream.ready_bytes;
      streams_.erase(id);  // `stream` is gone from here on
    }
    if (!part.ok()) {
      answer(part.failure());
    } else {
      std::string text = "{\"rows\":" + std::move(part.value().json);
      if (!last) text += ",\"more\":" + std::to_string(id);
      answer(std::move(text) + "}");
    }
    if (last) {
      for (auto& extra : beyond) extra(fail("select " + std::to_string(id) + " has ended", ErrorKind::Ended));
      return;
    }
  }
}

void SqlPartStreams::drop_idle() {
  const auto now = std::chrono::steady_clock::now();
  std::erase_if(streams_, [&](const auto& entry) {
    const Stream& stream = entry.second;
    if (!stream.waiting.empty() || now - stream.touched <= idle_) return false;
    held_ -= stream.ready_bytes;
    return true;
  });
}

}  // namespace shell
