/*
 * Threads started in the constructor each run loop, taking work from a shared queue under one
 * mutex; wake_ signals new work or stopping, and idle_ signals that a task ended. The destructor
 * lets the queue drain before joining, while stop_within empties the queue first and joins only
 * once no task is running.
 */
#include "shell/worker_pool.h"

#include "shell/result.h"

namespace shell {

WorkerPool::WorkerPool(unsigned threads) {
  if (threads == 0) threads = 1;
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { loop(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
}

bool WorkerPool::stop_within(std::chrono::milliseconds patience) {
  {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    queue_.clear();
    wake_.notify_all();
    if (!idle_.wait_for(lock, patience, [this] { return running_ == 0; })) return false;
  }
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  return true;
}

void WorkerPool::submit(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
  }
  wake_.notify_one();
}

void WorkerPool::loop() {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Reached with stopping_ set only when the queue is empty, so the destructor's stop still
      // runs every queued task first.
      if (queue_.empty()) return;
      work = std::move(queue_.front());
      queue_.pop_front();
      ++running_;
    }
    // A failing task must not take the pool down; async commands answer their own errors.
    best_effort(work);
    std::lock_guard lock(mutex_);
    --running_;
    idle_.notify_all();
  }
}

}  // namespace shell
