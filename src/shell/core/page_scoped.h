// What a page leaves with the shell between two of its calls: a large request read
// ahead of the message that names it, a large reply waiting to be fetched, a backup
// carried in pieces. Each item is kept under an id that only the page that made it
// learns (128 random bits), is found again only for that page (its window and that
// window's present page load, never a later one), lives a bounded time without use,
// and goes at once when its page goes (a new load, the window destroyed).
//
// Thread-safe: workers add and find items while the main thread drops a page's.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace shell {

// The page an item belongs to: its window's label and that window's page load (a
// number that grows with every load the window commits).
struct PageKey {
  std::string label;
  std::uint64_t load = 0;
  bool operator==(const PageKey&) const = default;
};

// 32 lower-case hex digits from the system's random source (getrandom).
std::string random_id();

template <class T>
class PageScoped {
 public:
  using Clock = std::chrono::steady_clock;

  using Now = std::function<Clock::time_point()>;

  // `now` is the clock the lifetimes are counted on (tests give their own).
  explicit PageScoped(std::chrono::milliseconds idle_lifetime, Now now = &Clock::now)
      : idle_lifetime_(idle_lifetime), now_(std::move(now)) {}

  // Keeps `item` for `owner`; the answer is its id.
  std::string add(const PageKey& owner, std::shared_ptr<T> item) {
    std::string id = random_id();
    std::lock_guard lock(mutex_);
    sweep_locked(now_());
    items_[id] = Entry{owner, std::move(item), now_()};
    return id;
  }

  // The item of `id` when `owner` made it and it has not expired; its idle time
  // starts again. Null otherwise: an id of another page is the same as none.
  std::shared_ptr<T> find(std::string_view id, const PageKey& owner) {
    std::lock_guard lock(mutex_);
    sweep_locked(now_());
    auto it = items_.find(id);
    if (it == items_.end() || !(it->second.owner == owner)) return nullptr;
    it->second.used = now_();
    return it->second.item;
  }

  // As find, and the item is no longer kept.
  std::shared_ptr<T> take(std::string_view id, const PageKey& owner) {
    std::lock_guard lock(mutex_);
    sweep_locked(now_());
    auto it = items_.find(id);
    if (it == items_.end() || !(it->second.owner == owner)) return nullptr;
    std::shared_ptr<T> item = std::move(it->second.item);
    items_.erase(it);
    return item;
  }

  // Drops every item of the window `label` (its page has gone).
  void drop_window(std::string_view label) {
    std::lock_guard lock(mutex_);
    std::erase_if(items_, [&](const auto& entry) { return entry.second.owner.label == label; });
  }

  // Drops the items left unused for their lifetime; the answer is how many remain.
  std::size_t sweep() {
    std::lock_guard lock(mutex_);
    sweep_locked(now_());
    return items_.size();
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

 private:
  struct Entry {
    PageKey owner;
    std::shared_ptr<T> item;
    Clock::time_point used;
  };
  void sweep_locked(Clock::time_point now) {
    std::erase_if(items_, [&](const auto& entry) { return now - entry.second.used > idle_lifetime_; });
  }

  const std::chrono::milliseconds idle_lifetime_;
  const Now now_;
  mutable std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> items_;
};

}  // namespace shell
