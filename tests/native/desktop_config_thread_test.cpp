// The configuration is built on its own thread; a failure there ends the process with 101.
#include <gtest/gtest.h>

#include <pthread.h>

#include <stdexcept>

#include "lib/config_thread.h"

namespace {

TEST(ConfigurationThread, BuildsOnAThreadWithAnEightMegabyteStack) {
  std::size_t stack = 0;
  bool other_thread = false;
  char name[16] = {};
  const pthread_t caller = pthread_self();
  auto ctx = brisklist::build_configuration({}, [&](shell::AssetTable assets) {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    other_thread = !pthread_equal(pthread_self(), caller);
    pthread_getname_np(pthread_self(), name, sizeof name);
    return brisklist::make_generated_context(assets);
  });
  EXPECT_TRUE(other_thread);
  EXPECT_GE(stack, 8u * 1024 * 1024);
  // Named, so it can be told apart in a debugger or /proc (the kernel caps names at 15 bytes).
  EXPECT_STREQ(name, "gen-config-make");
  EXPECT_EQ(ctx.shell.grants.size(), 135u);
}

TEST(ConfigurationThreadDeathTest, AFailureEndsTheProcessWith101AndOneLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(brisklist::build_configuration(
                  {}, [](shell::AssetTable) -> brisklist::AppContext { throw std::runtime_error("boom"); }),
              ::testing::ExitedWithCode(101), "^the generated configuration failed fatally during its creation: boom\n$");
}

}  // namespace
