// A backup crossing between the page and the program in pieces. A backup holds its
// images in full and can pass a gigabyte: no side ever holds it as one text. The
// page writes it piece by piece into a writer (a file being replaced, or the body
// of an upload kept in memory), and reads it piece by piece from a reader (a file,
// or a downloaded body). Every size counts bytes of the text (UTF-8), against
// kMaxBackupBytes (backup_files.h); a writer refuses the piece that passes it, before anything is
// put in place or sent.
//
// One object serves one page's calls, each on a worker: they take its lock.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/platform/backup_files.h"
#include "shell/file_descriptor.h"
#include "shell/replace_file.h"
#include "shell/result.h"

namespace brisklist::desktop {

// The most a reader hands over at once: big enough that the calls cost little
// (a gigabyte is 256 of them), small enough that the page parses one quickly.
inline constexpr std::size_t kBackupPieceBytes = std::size_t(4) << 20;

class BackupPieces {
 public:
  // A writer that replaces the file at `path` when finished (FileReplacement):
  // the texts and tests of backup_write_file, told before any piece is sent.
  // `max_bytes` is the cap (tests give a smaller one).
  static shell::Result<std::shared_ptr<BackupPieces>> write_file(const std::string& path,
                                                                 std::size_t max_bytes = kMaxBackupBytes);
  // A writer whose text stays in memory, for an upload (take_text).
  static std::shared_ptr<BackupPieces> write_memory(std::size_t max_bytes = kMaxBackupBytes);
  // A reader of the file at `path`: the tests of backup_read_file, the size told
  // from the file before any piece is read. Its pieces are checked as UTF-8.
  static shell::Result<std::shared_ptr<BackupPieces>> read_file(const std::string& path,
                                                                std::size_t max_bytes = kMaxBackupBytes);
  // A reader of a text already in pieces (a download), each ending where a character does.
  static std::shared_ptr<BackupPieces> read_memory(std::deque<std::string> pieces);

  // Writers: adds `text`. Past kMaxBackupBytes the writer is dropped (its file
  // removed, its memory freed) and the answer is the too-large text.
  shell::Result<void> append(std::string text);
  // A file writer: puts the file in place.
  shell::Result<void> finish();
  // A memory writer: its text, whole, in the pieces it came in (moved out).
  std::deque<std::string> take_text();

  // Readers: the next piece (at most about kBackupPieceBytes, ending where a
  // character ends), or nothing once the text has ended.
  shell::Result<std::optional<std::string>> next();

  bool is_writer() const { return kind_ == Kind::FileWriter || kind_ == Kind::MemoryWriter; }
  bool is_memory_writer() const { return kind_ == Kind::MemoryWriter; }
  bool is_reader() const { return !is_writer(); }

  enum class Kind { FileWriter, MemoryWriter, FileReader, MemoryReader };
  BackupPieces(Kind kind, std::size_t max_bytes) : kind_(kind), max_(max_bytes) {}

 private:
  shell::Result<std::optional<std::string>> next_from_file();

  const Kind kind_;
  const std::size_t max_;
  std::mutex mutex_;
  std::size_t bytes_ = 0;         // written or read so far
  shell::FileReplacement file_;   // FileWriter
  std::string path_;              // FileWriter: the file to replace
  std::deque<std::string> text_;  // MemoryWriter, MemoryReader
  shell::FileDescriptor fd_;      // FileReader
  std::string carry_;             // FileReader: the start of a character cut at a piece's end
  bool ended_ = false;
};

}  // namespace brisklist::desktop
