// Tasks posted to the main loop: an exception that escapes one is logged and the
// loop goes on with the next task; a turn of the loop runs a few milliseconds of them.
#include <glib.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "shell/main_loop.h"

namespace {

TEST(MainLoopTasks, AnEscapedExceptionIsLoggedAndTheLoopGoesOn) {
  std::vector<std::string> ran;
  testing::internal::CaptureStderr();
  shell::post_to_main_loop([&] {
    ran.push_back("first");
    throw std::runtime_error("the page is gone");
  });
  shell::post_to_main_loop([&] {
    ran.push_back("second");
    throw 42;  // not even a standard exception
  });
  shell::post_to_main_loop([&] { ran.push_back("third"); });
  for (int i = 0; i < 100 && ran.size() < 3; ++i) g_main_context_iteration(nullptr, FALSE);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_NE(log.find("the page is gone"), std::string::npos) << log;
  EXPECT_NE(log.find("unknown exception"), std::string::npos) << log;
}

// Replies finished together must not take one turn of the loop between them:
// input and drawing wait for the whole turn.
TEST(MainLoopTasks, ATurnRunsPostedWorkForAFewMillisecondsAndKeepsItsOrder) {
  std::vector<int> ran;
  for (int i = 0; i < 5; ++i) {
    shell::post_to_main_loop([&ran, i] {
      ran.push_back(i);
      g_usleep(15000);
    });
  }
  std::vector<std::size_t> per_turn;
  for (int turn = 0; turn < 100 && ran.size() < 5; ++turn) {
    const std::size_t before = ran.size();
    g_main_context_iteration(nullptr, FALSE);
    if (ran.size() > before) per_turn.push_back(ran.size() - before);
  }
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(per_turn, (std::vector<std::size_t>{1, 1, 1, 1, 1}));
}

}  // namespace
