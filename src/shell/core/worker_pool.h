// A fixed set of threads for the shell's asynchronous work (async commands).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace shell {

class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads);
  ~WorkerPool();  // finishes queued work, then joins
  // Drops the work not yet started and waits up to `patience` for the running
  // work to end. True when every thread has ended (they are joined then); false
  // when some work still runs, which the caller abandons by ending the process.
  bool stop_within(std::chrono::milliseconds patience);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  void submit(std::function<void()> work);

 private:
  void loop();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  unsigned running_ = 0;
  std::condition_variable idle_;
  std::vector<std::thread> threads_;
};

}  // namespace shell
