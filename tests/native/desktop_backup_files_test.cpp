// Backup file commands against a real temporary folder.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "lib/platform/backup_files.h"
#include "lib/platform/backup_pieces.h"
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

// Runs backup_read_file in a child process: a read that blocks or grows without
// end shows as a failed case (killed by the alarm or the memory limit) rather than
// a hung or dead test program. The answer comes back through a pipe.
struct ChildRead {
  bool finished = false;  // the child answered and exited normally
  bool ok = false;
  std::string text;
  std::string how;  // what became of the child otherwise
};

ChildRead read_in_child(const std::string& path) {
  constexpr unsigned kOuterLimitSeconds = 60;
  constexpr rlim_t kMemoryLimitBytes = rlim_t(1) << 30;
  int out[2];
  if (pipe(out) != 0) return {false, false, "", "no pipe"};
  const pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    alarm(kOuterLimitSeconds);
    const rlimit memory{kMemoryLimitBytes, kMemoryLimitBytes};
    setrlimit(RLIMIT_AS, &memory);
    // Never back into the test program's own code: the child ends here, whatever happens.
    try {
      const auto r = backup_read_file(path);
      const std::string answer = (r.ok() ? "1" : "0") + (r.ok() ? r.value() : r.error());
      for (std::size_t sent = 0; sent < answer.size();) {
        const ssize_t n = write(out[1], answer.data() + sent, answer.size() - sent);
        if (n <= 0) _exit(3);
        sent += std::size_t(n);
      }
    } catch (const std::exception& e) {
      (void)!write(STDERR_FILENO, e.what(), std::strlen(e.what()));
      _exit(4);
    }
    _exit(0);
  }
  close(out[1]);
  std::string answer;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, std::size_t(n));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ChildRead result;
  if (WIFSIGNALED(status)) {
    result.how = "killed by signal " + std::to_string(WTERMSIG(status));
  } else if (WEXITSTATUS(status) != 0 || answer.empty()) {
    result.how = "exit " + std::to_string(WEXITSTATUS(status));
  } else {
    result = {true, answer[0] == '1', answer.substr(1), ""};
  }
  return result;
}

// A FIFO would block the open until a writer comes, a device would be read for
// ever: only a regular file of at most the cap is read.
TEST_F(BackupFilesTest, ReadRefusesWhatIsNotARegularFileOfAReasonableSize) {
  ASSERT_EQ(mkfifo(path("pipe.json").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir_ / "zero.json");
  fs::create_symlink("/dev/null", dir_ / "null.json");
  fs::create_symlink(dir_ / "pipe.json", dir_ / "to-pipe.JSON");
  // Sparse: past the cap by one byte, without taking the disk space.
  std::ofstream(dir_ / "huge.json").close();
  fs::resize_file(dir_ / "huge.json", kMaxBackupBytes + 1);
  put("fine.json", "{\"ok\":true}");

  const std::string too_large = "备份文件超过大小上限（2147483648 字节）";
  struct Case {
    std::string name;
    bool ok;
    std::string answer;
  } cases[] = {
      {"pipe.json", false, "备份文件不是普通文件"},
      {"to-pipe.JSON", false, "备份文件不是普通文件"},
      {"zero.json", false, "备份文件不是普通文件"},
      {"null.json", false, "备份文件不是普通文件"},
      {"huge.json", false, too_large},
      {"fine.json", true, "{\"ok\":true}"},
  };
  for (const auto& c : cases) {
    const ChildRead r = read_in_child(path(c.name));
    EXPECT_TRUE(r.finished) << c.name << ": " << r.how;
    if (!r.finished) continue;
    EXPECT_EQ(r.ok, c.ok) << c.name;
    // A whole file read by mistake is named by its size, not printed.
    constexpr std::size_t kPrintable = 4096;
    EXPECT_EQ(r.text.size() > kPrintable ? std::to_string(r.text.size()) + " bytes" : r.text, c.answer) << c.name;
  }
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

// ---- a backup in pieces ------------------------------------------------------------

// A text of `bytes` bytes of every width of character, so that the reader's
// pieces of kBackupPieceBytes cut through characters of 2, 3 and 4 bytes.
std::string mixed_text(std::size_t bytes) {
  static const std::string unit = "a\"\\\xC3\xA9素笺\xF0\x9F\x98\x80\n";  // 1+1+1+2+3+3+4+1 bytes
  std::string text;
  text.reserve(bytes + unit.size());
  while (text.size() < bytes) text += unit;
  return text;
}

// Every piece read, joined; the pieces themselves each whole UTF-8.
shell::Result<std::string> read_all(BackupPieces& reader, std::size_t* pieces = nullptr) {
  std::string text;
  for (;;) {
    auto piece = reader.next();
    if (!piece) return piece.failure();
    if (!piece.value()) return text;
    EXPECT_TRUE(is_valid_utf8(*piece.value()));
    EXPECT_LE(piece.value()->size(), kBackupPieceBytes + 3);
    text += *piece.value();
    if (pieces) ++*pieces;
  }
}

TEST_F(BackupFilesTest, AWriterReplacesTheFileOnlyWhenFinishedAndAReaderGivesItBackInWholeCharacters) {
  put("b.json", "previous");
  const std::string text = mixed_text(3 * kBackupPieceBytes + 12345);
  auto writer = BackupPieces::write_file(path("b.json"));
  ASSERT_TRUE(writer.ok()) << writer.error();
  // Pieces of any size, cut anywhere (the page cuts between rows).
  for (std::size_t at = 0, step = 1; at < text.size(); at += step, step = step * 7 % 1000003 + 1) {
    ASSERT_TRUE(writer.value()->append(text.substr(at, step)).ok());
    if (at == 0) EXPECT_EQ(get("b.json"), "previous") << "before the writer has finished";
  }
  EXPECT_EQ(get("b.json"), "previous");
  ASSERT_TRUE(writer.value()->finish().ok());
  EXPECT_EQ(names(), std::vector<std::string>{"b.json"});

  auto reader = BackupPieces::read_file(path("b.json"));
  ASSERT_TRUE(reader.ok()) << reader.error();
  std::size_t pieces = 0;
  auto back = read_all(*reader.value(), &pieces);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_TRUE(back.value() == text);
  EXPECT_EQ(pieces, 4u);
  // Past its end it stays ended.
  auto after = reader.value()->next();
  ASSERT_TRUE(after.ok());
  EXPECT_FALSE(after.value().has_value());
}

TEST_F(BackupFilesTest, AWriterPastItsCapOrLeftUnfinishedChangesNothing) {
  put("b.json", "previous");
  {
    auto writer = BackupPieces::write_file(path("b.json"), 10);
    ASSERT_TRUE(writer.ok());
    ASSERT_TRUE(writer.value()->append("0123456789").ok());  // exactly the cap
    auto past = writer.value()->append("x");
    ASSERT_FALSE(past.ok());
    EXPECT_EQ(past.error(), backup_too_large_text());
    EXPECT_EQ(names(), std::vector<std::string>{"b.json"}) << "its temporary file is gone at once";
    EXPECT_FALSE(writer.value()->append("y").ok());
    EXPECT_FALSE(writer.value()->finish().ok());
  }
  {
    auto writer = BackupPieces::write_file(path("b.json"));
    ASSERT_TRUE(writer.ok());
    ASSERT_TRUE(writer.value()->append("half").ok());
  }  // dropped unfinished, as when its page goes
  EXPECT_EQ(get("b.json"), "previous");
  EXPECT_EQ(names(), std::vector<std::string>{"b.json"});

  auto memory = BackupPieces::write_memory(6);
  ASSERT_TRUE(memory->append("abc").ok());
  ASSERT_TRUE(memory->append("def").ok());
  EXPECT_FALSE(memory->append("g").ok());
  EXPECT_TRUE(memory->take_text().empty()) << "a refused upload keeps nothing to send";
}

TEST_F(BackupFilesTest, AWriterIsRefusedAsAWholeWriteWouldBeBeforeAnyPiece) {
  put("plain-file", "x");
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {path("x.txt"), "备份文件必须以 .json 结尾"},
      {path("nowhere/x.json"), "目标目录不存在：" + path("nowhere/x.json")},
      {path("plain-file/x.json"), "Not a directory (os error 20)"},
      {path("x.json") + std::string(1, '\0') + ".json", "file name contained an unexpected NUL byte"},
  };
  for (const auto& c : cases) {
    auto writer = BackupPieces::write_file(c.path);
    ASSERT_FALSE(writer.ok()) << c.path;
    EXPECT_EQ(writer.error(), c.error) << c.path;
  }
  EXPECT_EQ(names(), std::vector<std::string>{"plain-file"});
}

TEST_F(BackupFilesTest, AReaderTellsWhatAWholeReadWouldAtThePieceWhereItIsFound) {
  // Valid for a whole piece and more, then an invalid byte: the first piece comes,
  // the next fails.
  put("late.json", std::string(kBackupPieceBytes + 10, 'a') + "\xC3\x28");
  // Cut off in the middle of its last character.
  put("cut.json", "ab\xE7\xB4");
  put("big.json", std::string(11, 'a'));
  const struct {
    const char* name;
    std::size_t max;
    std::size_t good_pieces;
    std::string error;
  } cases[] = {
      {"late.json", kMaxBackupBytes, 1, "stream did not contain valid UTF-8"},
      {"cut.json", kMaxBackupBytes, 0, "stream did not contain valid UTF-8"},
      {"big.json", 10, 0, backup_too_large_text()},
      {"missing.json", kMaxBackupBytes, 0, "No such file or directory (os error 2)"},
      {"b.txt", kMaxBackupBytes, 0, "备份文件必须以 .json 结尾"},
  };
  for (const auto& c : cases) {
    auto reader = BackupPieces::read_file(path(c.name), c.max);
    if (!reader.ok()) {
      EXPECT_EQ(c.good_pieces, 0u) << c.name;
      EXPECT_EQ(reader.error(), c.error) << c.name;
      continue;
    }
    for (std::size_t i = 0; i < c.good_pieces; ++i) ASSERT_TRUE(reader.value()->next().ok()) << c.name;
    auto failed = reader.value()->next();
    ASSERT_FALSE(failed.ok()) << c.name;
    EXPECT_EQ(failed.error(), c.error) << c.name;
  }
}

TEST(BackupPiecesInMemory, ADownloadsPiecesGoOutJoinedUpToThePieceSize) {
  std::deque<std::string> body;
  for (int i = 0; i < 9; ++i) body.push_back(std::string(kBackupPieceBytes / 4, char('a' + i)));
  auto reader = BackupPieces::read_memory(std::move(body));
  std::vector<std::size_t> sizes;
  for (;;) {
    auto piece = reader->next();
    ASSERT_TRUE(piece.ok());
    if (!piece.value()) break;
    sizes.push_back(piece.value()->size());
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{kBackupPieceBytes, kBackupPieceBytes, kBackupPieceBytes / 4}));
}

}  // namespace
