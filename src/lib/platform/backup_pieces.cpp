#include "lib/platform/backup_pieces.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <utility>

namespace brisklist::desktop {
namespace {

shell::Error last_os_error() { return shell::fail(os_error_text(errno)); }

// Where the last character of `bytes` that is cut short begins: bytes.size() when
// none is (UTF-8 lead bytes tell their sequence's length).
std::size_t cut_before_open_character(std::string_view bytes) {
  const std::size_t n = bytes.size();
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    const auto c = static_cast<unsigned char>(bytes[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return length > back ? n - back : n;
  }
  return n;
}

}  // namespace

shell::Result<std::shared_ptr<BackupPieces>> BackupPieces::write_file(const std::string& path, std::size_t max_bytes) {
  if (!has_backup_extension(path)) return shell::fail(kBackupExtensionError);
  if (has_nul_byte(path)) return shell::fail(kNulInPathError);
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) {
    struct stat info {};
    if (::stat(parent.c_str(), &info) != 0) return shell::fail(std::string(kMissingFolderPrefix) + path);
  }
  auto writer = std::make_shared<BackupPieces>(Kind::FileWriter, max_bytes);
  writer->path_ = path;
  // Keep the permissions an existing backup had; a new one gets the usual ones.
  if (std::error_code ec = writer->file_.begin(path, shell::mode_of_existing(path))) {
    return shell::fail(os_error_text(ec.value()));
  }
  return writer;
}

std::shared_ptr<BackupPieces> BackupPieces::write_memory(std::size_t max_bytes) {
  return std::make_shared<BackupPieces>(Kind::MemoryWriter, max_bytes);
}

shell::Result<std::shared_ptr<BackupPieces>> BackupPieces::read_file(const std::string& path, std::size_t max_bytes) {
  if (!has_backup_extension(path)) return shell::fail(kBackupExtensionError);
  if (has_nul_byte(path)) return shell::fail(kNulInPathError);
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come, and
  // a device may wait for its line; nothing but a regular file is read anyway.
  shell::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return last_os_error();
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return last_os_error();
  if (S_ISDIR(info.st_mode)) return shell::fail(os_error_text(EISDIR));
  if (!S_ISREG(info.st_mode)) return shell::fail(kNotARegularFileError);
  if (static_cast<std::uintmax_t>(info.st_size) > max_bytes) return shell::fail(backup_too_large_text());
  auto reader = std::make_shared<BackupPieces>(Kind::FileReader, max_bytes);
  reader->fd_ = std::move(fd);
  return reader;
}

std::shared_ptr<BackupPieces> BackupPieces::read_memory(std::deque<std::string> pieces) {
  auto reader = std::make_shared<BackupPieces>(Kind::MemoryReader, kMaxBackupBytes);
  reader->text_ = std::move(pieces);
  return reader;
}

shell::Result<void> BackupPieces::append(std::string text) {
  std::lock_guard lock(mutex_);
  if (!is_writer() || ended_) return shell::fail("not a writer that is open");
  if (text.size() > max_ - bytes_) {
    // Nothing of it is ever put in place or sent.
    ended_ = true;
    file_.abandon();
    text_ = {};
    return shell::fail(backup_too_large_text());
  }
  bytes_ += text.size();
  if (kind_ == Kind::MemoryWriter) {
    text_.push_back(std::move(text));
    return {};
  }
  if (std::error_code ec = file_.append(text)) {
    ended_ = true;
    return shell::fail(os_error_text(ec.value()));
  }
  return {};
}

shell::Result<void> BackupPieces::finish() {
  std::lock_guard lock(mutex_);
  if (kind_ != Kind::FileWriter || ended_) return shell::fail("not a file writer that is open");
  ended_ = true;
  if (std::error_code ec = file_.commit()) return shell::fail(os_error_text(ec.value()));
  return {};
}

std::deque<std::string> BackupPieces::take_text() {
  std::lock_guard lock(mutex_);
  ended_ = true;
  return std::exchange(text_, {});
}

shell::Result<std::optional<std::string>> BackupPieces::next() {
  std::lock_guard lock(mutex_);
  if (!is_reader()) return shell::fail("not a reader");
  if (kind_ == Kind::FileReader) return next_from_file();
  if (text_.empty()) return std::optional<std::string>();
  // The download's pieces go as they came, joined up to the piece size; each is
  // let go as soon as it is handed over.
  std::string piece = std::move(text_.front());
  text_.pop_front();
  while (!text_.empty() && piece.size() + text_.front().size() <= kBackupPieceBytes) {
    piece += text_.front();
    text_.pop_front();
  }
  return std::optional<std::string>(std::move(piece));
}

shell::Result<std::optional<std::string>> BackupPieces::next_from_file() {
  if (ended_) return std::optional<std::string>();
  std::string piece = std::exchange(carry_, {});
  const std::size_t start = piece.size();
  piece.resize(start + kBackupPieceBytes);
  std::size_t got = start;
  bool at_end = false;
  while (got < piece.size()) {
    const ssize_t n = ::read(fd_.get(), piece.data() + got, piece.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      ended_ = true;
      return last_os_error();
    }
    if (n == 0) {
      at_end = true;
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  piece.resize(got);
  bytes_ += got - start;
  // The file may have grown since it was opened.
  if (bytes_ > max_) {
    ended_ = true;
    return shell::fail(backup_too_large_text());
  }
  if (at_end) {
    ended_ = true;
    fd_.close();
  } else {
    const std::size_t cut = cut_before_open_character(piece);
    carry_.assign(piece, cut);
    piece.resize(cut);
  }
  if (!is_valid_utf8(piece)) {
    ended_ = true;
    return shell::fail(kInvalidUtf8Error);
  }
  if (piece.empty() && at_end) return std::optional<std::string>();
  return std::optional<std::string>(std::move(piece));
}

}  // namespace brisklist::desktop
