// The build step that embeds the page build: a missing page build or an output it
// cannot write fails the build instead of yielding a program without pages.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Runs the generator through the shell with each path in single quotes so spaces survive, and
// drops its error output; a run ended by a signal gives -1, which the failure cases count as
// nonzero like any other failure.
int asset_gen(const fs::path& dist, const fs::path& out) {
  const std::string command =
      std::string("'") + ASSET_GEN + "' '" + dist.string() + "' '" + out.string() + "' 2>/dev/null";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class AssetGenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty path would make the writes below relative to the working directory, so the test
    // stops first.
    ASSERT_FALSE(dir_.empty());
    fs::create_directories(dir_ / "dist/assets");
    std::ofstream(dir_ / "dist/index.html") << "<!doctype html>";
    std::ofstream(dir_ / "dist/assets/app.js") << "console.log(1)";
  }
  testing_files::TempFolder folder_{"shell-assetgen"};
  // Binds to the folder's path, so it must stay declared after folder_, which is built first.
  const fs::path& dir_ = folder_.path();
};

TEST_F(AssetGenTest, FailsWithoutAPageBuildOrWhereItCannotWrite) {
  fs::create_directories(dir_ / "empty-dist");
  // The output name is taken by a folder; the tool must leave that folder in place, as checked
  // after the loop.
  fs::create_directories(dir_ / "out-is-a-folder.cpp");
  struct Case {
    const char* what;
    fs::path dist, out;
  } cases[] = {
      {"no page build at all", dir_ / "missing", dir_ / "a.cpp"},
      {"a page build without its page", dir_ / "empty-dist", dir_ / "b.cpp"},
      {"output folder missing", dir_ / "dist", dir_ / "nowhere/c.cpp"},
      {"output is a folder", dir_ / "dist", dir_ / "out-is-a-folder.cpp"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(asset_gen(c.dist, c.out), 0) << c.what;
    // A failed run must leave no regular file at the output path.
    EXPECT_FALSE(fs::is_regular_file(c.out)) << c.what;
  }
  EXPECT_TRUE(fs::is_directory(dir_ / "out-is-a-folder.cpp"));
}

TEST_F(AssetGenTest, WritesTheTableOfAPageBuild) {
  ASSERT_EQ(asset_gen(dir_ / "dist", dir_ / "table.cpp"), 0);
  const std::string text = testing_files::read_file(dir_ / "table.cpp");
  // Keys are written as quoted strings, each starting with a slash and relative to the page build.
  EXPECT_NE(text.find("\"/index.html\""), std::string::npos);
  EXPECT_NE(text.find("\"/assets/app.js\""), std::string::npos);
}

TEST_F(AssetGenTest, RegeneratesOnlyWhenThePageBuildChanged) {
  const fs::path table = dir_ / "table.cpp";
  const auto text = [&] { return testing_files::read_file(table); };
  ASSERT_EQ(asset_gen(dir_ / "dist", table), 0);
  const std::string first = text();
  // Same bytes again: the table is left as it is, its time included.
  const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(table, stamp);
  ASSERT_EQ(asset_gen(dir_ / "dist", table), 0);
  EXPECT_EQ(fs::last_write_time(table), stamp);
  EXPECT_EQ(text(), first);
  // One changed file: a new table.
  std::ofstream(dir_ / "dist/assets/app.js") << "console.log(2)";
  ASSERT_EQ(asset_gen(dir_ / "dist", table), 0);
  EXPECT_NE(text(), first);
  EXPECT_NE(fs::last_write_time(table), stamp);
}

}  // namespace
