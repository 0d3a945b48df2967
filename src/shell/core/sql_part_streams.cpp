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
  it->second.ready.push_back(std::move(part));
  it->second.touched = std::chrono::steady_clock::now();
  hand(id, it->second);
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
    Answer answer = std::move(stream.waiting.front());
    stream.waiting.pop_front();
    const bool last = !part.ok() || !part.value().more;
    std::deque<Answer> beyond;
    if (last) {
      beyond.swap(stream.waiting);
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
    return stream.waiting.empty() && now - stream.touched > idle_;
  });
}

}  // namespace shell
