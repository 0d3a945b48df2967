// Tasks posted to the main loop: an exception that escapes one is logged and the
// loop goes on with the next task.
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

}  // namespace
