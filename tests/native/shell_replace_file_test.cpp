// Replacing a file by rename: whole content or nothing, explicit permissions, no
// leftovers, and writers that overlap never share a temporary file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "shell/replace_file.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

class ReplaceFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  static std::string read(const fs::path& p) { return testing_files::read_file(p); }
  std::vector<std::string> names() const { return testing_files::entry_names(dir_); }
  // Keeps only the permission bits of st_mode, dropping the file type; a path that cannot be
  // stated reads as 0.
  mode_t mode(const fs::path& p) const {
    struct stat info {};
    return ::stat(p.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
  }

  testing_files::TempFolder folder_{"shell-replace"};
  const fs::path& dir_ = folder_.path();
};

TEST_F(ReplaceFileTest, GivesTheModeAskedForWithoutTouchingTheUmask) {
  // With 077, a mode taken from the umask would be 0600, so 0644 below can only come from the
  // argument.
  const mode_t before = ::umask(077);
  // replace_file answers with an error code, so false means success.
  EXPECT_FALSE(shell::replace_file(dir_ / "new.json", "{}", 0644));
  EXPECT_FALSE(shell::replace_file(dir_ / "private", "x", 0600));
  const mode_t during = ::umask(before);
  EXPECT_EQ(during, mode_t(077)) << "the umask must stay as the process set it";
  EXPECT_EQ(mode(dir_ / "new.json"), mode_t(0644));
  EXPECT_EQ(mode(dir_ / "private"), mode_t(0600));
  EXPECT_EQ(shell::mode_of_existing(dir_ / "private"), mode_t(0600));
  // A missing file falls back to the mode a new file gets.
  EXPECT_EQ(shell::mode_of_existing(dir_ / "missing"), shell::new_file_mode());
}

// The test sets the umask itself (no other thread runs here); the program only reads it.
TEST_F(ReplaceFileTest, ANewFileGetsWhatTheUmaskLeavesOfReadAndWriteForAll) {
  struct Case {
    mode_t mask, mode;
  } cases[] = {{077, 0600}, {027, 0640}, {022, 0644}, {002, 0664}, {0, 0666}, {0777, 0}};
  for (const auto& c : cases) {
    const mode_t before = ::umask(c.mask);
    const mode_t mode = shell::new_file_mode();
    const mode_t fallback = shell::mode_of_existing(dir_ / "missing");
    // umask can only be read by setting it, so the mask in force is restored here and the value it
    // returns is checked.
    const mode_t during = ::umask(before);
    EXPECT_EQ(during, c.mask) << "the umask must stay as the process set it";
    EXPECT_EQ(mode, c.mode) << std::oct << c.mask;
    EXPECT_EQ(fallback, c.mode) << std::oct << c.mask;
  }
}

TEST_F(ReplaceFileTest, AFailedWriteKeepsTheOldFileAndLeavesNothingBehind) {
  std::ofstream(dir_ / "state.json") << "old and whole";
  // A file-size limit makes the write itself fail, as a full disk would.
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Past the size limit the kernel sends SIGXFSZ, which by default ends the process; with it
  // ignored, the write fails with EFBIG instead.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit tight = saved;
  tight.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
  std::error_code ec = shell::replace_file(dir_ / "state.json", std::string(4096, 'n'), 0644);
  // Limit and handler are restored before any check, so later tests write without the 64-byte cap.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_EQ(ec.value(), EFBIG);
  EXPECT_EQ(read(dir_ / "state.json"), "old and whole");
  // Only the old file remains: no temporary file is left in the folder.
  EXPECT_EQ(names(), std::vector<std::string>{"state.json"});
}

TEST_F(ReplaceFileTest, OverlappingWritersEachLeaveAWholeFile) {
  // A leftover of a crashed run under the old fixed temporary name must not matter.
  fs::create_directory(dir_ / "state.json.tmp");
  // Different lengths, so a mix of the two or a cut copy cannot equal either.
  const std::string a(200000, 'a'), b(100000, 'b');
  std::vector<std::thread> writers;
  std::atomic<int> failures = 0;
  for (const std::string* text : {&a, &b}) {
    writers.emplace_back([&, text] {
      for (int i = 0; i < 20; ++i)
        if (shell::replace_file(dir_ / "state.json", *text, 0644)) ++failures;
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(failures, 0);
  const std::string result = read(dir_ / "state.json");
  EXPECT_TRUE(result == a || result == b) << "a mixed or cut file of " << result.size() << " bytes";
  EXPECT_EQ(names(), (std::vector<std::string>{"state.json", "state.json.tmp"}));
}

TEST_F(ReplaceFileTest, ReplacesTheTargetOfALinkAndKeepsTheLink) {
  std::ofstream(dir_ / "real") << "old";
  fs::create_symlink(dir_ / "real", dir_ / "link");
  // Writing through the link updates its target and keeps the link itself.
  EXPECT_FALSE(shell::replace_file(dir_ / "link", "new", 0644));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link"));
  EXPECT_EQ(read(dir_ / "real"), "new");
}

}  // namespace
