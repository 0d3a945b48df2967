// Backup file commands against a real temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "lib/backup_files.h"
#include "temp_folder.h"

namespace fs = std::filesystem;
using namespace brisklist::desktop;

namespace {

class BackupFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  void put(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  std::string get(const std::string& name) const { return testing_files::read_file(dir_ / name); }
  std::vector<std::string> names() const { return testing_files::entry_names(dir_); }

  testing_files::TempFolder folder_{"brisklist-backup"};
  const fs::path& dir_ = folder_.path();
};

TEST(BackupExtension, AcceptsJsonInAnyCaseOnly) {
  struct Case {
    const char* path;
    bool accepted;
  } cases[] = {
      {"/a/b.json", true},      {"/a/b.JSON", true},  {"b.Json", true},       {".json", true},
      {"/a/b.json.txt", false}, {"/a/b.jso", false},  {"json", false},        {"", false},
      {"/a/b.jsonx", false},    {"/a/b_json", false}, {"/a/备份.JSon", true}, {"/a/b.ｊｓｏｎ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_backup_extension(c.path), c.accepted) << c.path;
}

TEST_F(BackupFilesTest, ReadAnswersTextOrTheExactError) {
  put("bom.json", "\xEF\xBB\xBF{\"a\":1}");
  put("empty.json", "");
  put("bad.json", "{\"a\":\"\xC3\x28\"}");
  put("surrogate.json", "\xED\xA0\x80");
  put("cjk.JSON", "{\"标题\":\"素笺\"}");

  struct Case {
    std::string path;
    bool ok;
    std::string answer;
  } cases[] = {
      {path("bom.json"), true, "\xEF\xBB\xBF{\"a\":1}"},  // the byte-order mark stays
      {path("empty.json"), true, ""},
      {path("cjk.JSON"), true, "{\"标题\":\"素笺\"}"},
      {path("bad.json"), false, "stream did not contain valid UTF-8"},
      {path("surrogate.json"), false, "stream did not contain valid UTF-8"},
      {path("missing.json"), false, "No such file or directory (os error 2)"},
      {path("bom.txt"), false, "备份文件必须以 .json 结尾"},
      {path("a.json.txt"), false, "备份文件必须以 .json 结尾"},
  };
  for (const auto& c : cases) {
    auto r = backup_read_file(c.path);
    ASSERT_EQ(r.ok(), c.ok) << c.path;
    EXPECT_EQ(c.ok ? r.value() : r.error(), c.answer) << c.path;
  }
}

TEST_F(BackupFilesTest, ReadingAFolderGivesTheSystemError) {
  fs::create_directory(dir_ / "folder.json");
  auto r = backup_read_file(path("folder.json"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Is a directory (os error 21)");
}

TEST_F(BackupFilesTest, WriteRefusalsComeInOrderAndCreateNothing) {
  put("plain-file", "x");
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      // The extension is checked before the folder.
      {path("nowhere/x.txt"), "备份文件必须以 .json 结尾"},
      {path("nowhere/x.json"), "目标目录不存在：" + path("nowhere/x.json")},
      {path("nowhere/deeper/x.JSON"), "目标目录不存在：" + path("nowhere/deeper/x.JSON")},
      // A parent that is a file passes the folder test; the write itself fails.
      {path("plain-file/x.json"), "Not a directory (os error 20)"},
  };
  for (const auto& c : cases) {
    auto r = backup_write_file(c.path, "{}");
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error(), c.error) << c.path;
  }
  EXPECT_EQ(names(), std::vector<std::string>{"plain-file"});
}

TEST_F(BackupFilesTest, WriteReplacesTheWholeFileAndLeavesNoTemporaryFile) {
  put("b.json", std::string(10000, 'o'));
  ASSERT_TRUE(backup_write_file(path("b.json"), "{\"短\":1}").ok());
  EXPECT_EQ(get("b.json"), "{\"短\":1}");
  ASSERT_TRUE(backup_write_file(path("new.JSON"), "").ok());
  EXPECT_EQ(get("new.JSON"), "");
  EXPECT_EQ(names(), (std::vector<std::string>{"b.json", "new.JSON"}));

  // A name at the file-name limit is still writable; the temporary file must fit too.
  const std::string longest = std::string(250, 'n') + ".json";
  put(longest, "old");
  ASSERT_TRUE(backup_write_file(path(longest), "{}").ok());
  EXPECT_EQ(get(longest), "{}");
  EXPECT_EQ(names(), (std::vector<std::string>{"b.json", "new.JSON", longest}));
}

TEST_F(BackupFilesTest, WriteKeepsPermissionsAndWritesThroughLinks) {
  put("kept.json", "old");
  chmod(path("kept.json").c_str(), 0640);
  ASSERT_TRUE(backup_write_file(path("kept.json"), "new").ok());
  struct stat info {};
  ASSERT_EQ(stat(path("kept.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);

  put("real.json", "old");
  fs::create_symlink(dir_ / "real.json", dir_ / "link.json");
  ASSERT_TRUE(backup_write_file(path("link.json"), "via link").ok());
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.json"));
  EXPECT_EQ(get("real.json"), "via link");
}

TEST_F(BackupFilesTest, FailedWriteKeepsThePreviousBackup) {
  if (geteuid() == 0) {
    // root ignores folder permissions; a folder in place of the target fails the rename instead.
    fs::create_directory(dir_ / "target.json");
    auto r = backup_write_file(path("target.json"), "new");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Is a directory (os error 21)");
    EXPECT_EQ(names(), std::vector<std::string>{"target.json"});
    return;
  }
  put("prev.json", "previous");
  chmod(dir_.c_str(), 0555);
  auto r = backup_write_file(path("prev.json"), "new");
  chmod(dir_.c_str(), 0755);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(get("prev.json"), "previous");
}

// The system stops reading a path at its first NUL byte: "x.txt\0.json" passes the
// extension test and would read or replace x.txt.
TEST_F(BackupFilesTest, APathWithANulByteIsRefusedAndTouchesNothing) {
  put("x.txt", "not a backup");
  const std::string nul_paths[] = {path("x.txt") + std::string(1, '\0') + ".json",
                                   path("a.json") + std::string(1, '\0') + ".json", std::string(1, '\0') + ".json"};
  for (const auto& p : nul_paths) {
    auto read = backup_read_file(p);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), "file name contained an unexpected NUL byte");
    auto written = backup_write_file(p, "{}");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), "file name contained an unexpected NUL byte");
  }
  EXPECT_EQ(get("x.txt"), "not a backup");
  EXPECT_EQ(names(), std::vector<std::string>{"x.txt"});
}

// A backup holds every task and note: under umask 077 it is the user's alone. An
// existing backup keeps the mode it has.
TEST_F(BackupFilesTest, ANewBackupFollowsTheUmask) {
  put("shared.json", "old");
  chmod(path("shared.json").c_str(), 0644);
  struct Case {
    mode_t mask;
    const char* name;
    mode_t mode;
  } cases[] = {{077, "private.json", 0600}, {027, "group.json", 0640}, {077, "shared.json", 0644}};
  for (const auto& c : cases) {
    const mode_t before = ::umask(c.mask);
    auto r = backup_write_file(path(c.name), "{}");
    EXPECT_EQ(::umask(before), c.mask);
    ASSERT_TRUE(r.ok()) << r.error();
    struct stat info {};
    ASSERT_EQ(stat(path(c.name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, c.mode) << c.name;
  }
}

TEST_F(BackupFilesTest, BareNameWritesIntoTheWorkingFolder) {
  fs::path before = fs::current_path();
  fs::current_path(dir_);
  auto r = backup_write_file("bare.json", "{}");
  auto back = backup_read_file("bare.json");
  fs::current_path(before);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value(), "{}");
}

}  // namespace
