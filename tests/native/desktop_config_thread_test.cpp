// Start-up builds the configuration before anything else; a failure there ends the
// process with 101 and one line naming the cause.
#include <gtest/gtest.h>

#include <stdexcept>

#include "config/app_context.h"
#include "lib/config_thread.h"

namespace {

// The maker is handed the table built from the one-entry page array and its result is returned as
// built. The test checks that the maker's own identifier survives. It also checks that the context
// still holds that single asset and a non-empty grant list, both of which come from
// make_generated_context.
TEST(ConfigurationBuild, HandsTheAssetsToTheMakerAndReturnsWhatItBuilt) {
  const shell::EmbeddedAsset page[] = {{"/index.html", {}}};
  auto ctx = brisklist::build_configuration({page}, [](shell::AssetTable assets) {
    auto built = brisklist::make_generated_context(std::move(assets));
    built.shell.identifier = "com.example.built";
    return built;
  });
  EXPECT_EQ(ctx.shell.identifier, "com.example.built");
  ASSERT_EQ(ctx.shell.assets.assets.size(), 1u);
  EXPECT_EQ(ctx.shell.assets.assets[0].key, "/index.html");
  EXPECT_FALSE(ctx.shell.grants.empty());
}

// The threadsafe death-test style runs the test program again in a child process, so the exit code
// and standard error of build_configuration can be checked there. The pattern allows exactly one
// line, ending in the thrown message.
TEST(ConfigurationBuildDeathTest, AFailureEndsTheProcessWith101AndOneLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(brisklist::build_configuration(
                  {}, [](shell::AssetTable) -> brisklist::AppContext { throw std::runtime_error("boom"); }),
              ::testing::ExitedWithCode(101),
              "^the generated configuration failed fatally during its creation: boom\n$");
}

}  // namespace
