// The workers at exit: work not yet started is dropped, running work gets a
// bounded moment, and a task that does not end is reported, not waited for.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>

#include "shell/worker_pool.h"

namespace {

using namespace std::chrono_literals;

TEST(WorkerPoolAtExit, AbandonsWorkThatDoesNotEndAndDropsWhatHasNotStarted) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> started;
  std::atomic<int> late_runs = 0;
  {
    shell::WorkerPool pool(1);
    pool.submit([&, released] {
      started.set_value();
      released.wait();  // a transfer to a server that never answers
    });
    started.get_future().wait();
    pool.submit([&] { ++late_runs; });
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(pool.stop_within(200ms));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s) << "waited past its patience";
    release.set_value();  // lets the pool's own end join its thread in this test
  }
  EXPECT_EQ(late_runs, 0);
}

TEST(WorkerPoolAtExit, WorkThatEndsInTimeIsJoined) {
  std::atomic<int> done = 0;
  std::latch running(2);
  shell::WorkerPool pool(2);
  for (int i = 0; i < 2; ++i)
    pool.submit([&] {
      running.count_down();
      std::this_thread::sleep_for(20ms);
      ++done;
    });
  // Both are running before the stop (work not yet started would be dropped), however
  // long a loaded machine takes to start the threads.
  running.wait();
  EXPECT_TRUE(pool.stop_within(5s));
  EXPECT_EQ(done, 2);
}

}  // namespace
