/*
 * Reads and writes the backup files that the backup commands use, checking each path's ".json"
 * ending first. A read takes the whole file into memory and passes it on only if it is valid
 * UTF-8. A write never fills the target in place: it writes a temporary sibling, syncs and closes
 * it, then renames it over the target, so the old file stays whole until the rename. Failures
 * become shell errors carrying the system's message and number (os_error_text).
 */
#include "lib/backup_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace brisklist::desktop {
namespace {

namespace fs = std::filesystem;

// Owns one descriptor and closes it when it goes out of scope, so every early return in the
// readers and writers below closes it.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now and reports the close's own failure (a late write error).
  int reset() {
    int result = 0;
    if (fd_ >= 0) result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// Room for ".XXXXXX" within the usual 255-byte file-name limit.
constexpr size_t kLongestTempStem = 200;

shell::Error last_os_error() { return shell::fail(os_error_text(errno)); }

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A write may take only part of the bytes, so the loop goes on from where it stopped; on
    // failure errno is left as write set it, for the caller to report.
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

mode_t default_file_mode() {
  // The mask can only be read by setting it, so the old mask is put back at once. With a mask of
  // 022 this gives 0644.
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Writing through a symbolic link must replace the file it points to, not the link.
std::string resolve_link_target(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  std::error_code ec;
  // weakly_canonical follows every link along the path; if that fails, the link's own path is used
  // as given.
  fs::path target = fs::weakly_canonical(fs::path(path), ec);
  return ec ? path : target.string();
}

}  // namespace

std::string os_error_text(int code) {
  char buffer[256] = {};
  // This is the form of strerror_r that returns a pointer, which may point at a fixed message
  // rather than into buffer, so the result is read through message.
  const char* message = strerror_r(code, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(code) + ")";
}

bool has_backup_extension(const std::string& path) {
  // Only ASCII letters lower-case into "json", so comparing bytes case-blind is
  // the same as lower-casing the whole text first.
  static constexpr std::string_view kExt = ".json";
  if (path.size() < kExt.size()) return false;
  // For "notes.JSON" the tail ".JSON" lower-cases to ".json" and matches; any path shorter than
  // five bytes is rejected first.
  std::string_view tail(path.data() + path.size() - kExt.size(), kExt.size());
  for (size_t i = 0; i < kExt.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kExt[i]) return false;
  }
  return true;
}

bool is_valid_utf8(const std::string& text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size(), i = 0;
  while (i < n) {
    unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    // lo and hi bound the second byte only; every later byte must lie in 0x80..0xBF. Lead bytes
    // 0xC0, 0xC1 and 0xF5..0xFF never begin a valid sequence.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;         // overlong
      if (c == 0xED) hi = 0x9F;         // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;         // overlong
      if (c == 0xF4) hi = 0x8F;         // above U+10FFFF
    } else {
      return false;
    }
    // A sequence cut off by the end of the text fails here, before any byte past the end is read.
    if (i + len > n) return false;
    if (s[i + 1] < lo || s[i + 1] > hi) return false;
    for (size_t k = 2; k < len; ++k)
      if (s[i + k] < 0x80 || s[i + k] > 0xBF) return false;
    i += len;
  }
  return true;
}

shell::Result<std::string> backup_read_file(const std::string& path) {
  if (!has_backup_extension(path)) return shell::fail(kBackupExtensionError);
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return last_os_error();
  std::string text;
  constexpr std::size_t kReadChunkBytes = 64 * 1024;
  // The 64 KiB chunk lives on the stack; a read cut short by a signal (EINTR) is simply tried
  // again.
  char buffer[kReadChunkBytes];
  for (;;) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  if (!is_valid_utf8(text)) return shell::fail(kInvalidUtf8Error);
  return text;
}

shell::Result<void> backup_write_file(const std::string& path, const std::string& contents) {
  if (!has_backup_extension(path)) return shell::fail(kBackupExtensionError);

  fs::path parent = fs::path(path).parent_path();
  if (!parent.empty()) {
    struct stat info {};
    if (::stat(parent.c_str(), &info) != 0) return shell::fail(std::string(kMissingFolderPrefix) + path);
  }

  const std::string target = resolve_link_target(path);
  fs::path target_path(target);
  fs::path folder = target_path.parent_path();
  // A name near the file-name limit leaves no room for a suffix: such a target
  // gets a short temporary name instead.
  std::string temp_name = "." + target_path.filename().string();
  if (temp_name.size() > kLongestTempStem) temp_name = ".brisklist-backup";
  std::string temp_template = (folder.empty() ? fs::path(".") : folder).string() + "/" + temp_name + ".XXXXXX";

  // mkostemp replaces the XXXXXX in temp_template in place, which is why the name is copied into
  // temp_path only after the call.
  FileDescriptor fd(::mkostemp(temp_template.data(), O_CLOEXEC));
  if (!fd.valid()) return last_os_error();
  const std::string temp_path = temp_template;
  // Closes the descriptor and removes the temporary file before reporting, so no partly written
  // file is left beside the target.
  auto abandon = [&](int code) -> shell::Result<void> {
    fd.reset();
    ::unlink(temp_path.c_str());
    return shell::fail(os_error_text(code));
  };

  // Keep the permissions the file had; a new file gets the usual ones.
  struct stat existing {};
  // Only the permission bits (07777) are copied; fchmod is needed because mkostemp creates the
  // file readable and writable by its owner alone.
  mode_t mode = ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : default_file_mode();
  if (::fchmod(fd.get(), mode) != 0) return abandon(errno);
  if (!write_all(fd.get(), contents)) return abandon(errno);
  if (::fsync(fd.get()) != 0) return abandon(errno);
  // A close can report a write error that came late; errno is saved before unlink runs, since
  // unlink may overwrite it.
  if (fd.reset() != 0) {
    int code = errno;
    ::unlink(temp_path.c_str());
    return shell::fail(os_error_text(code));
  }
  // The temporary file sits in the target's own folder, so the rename replaces the target in one
  // step.
  if (::rename(temp_path.c_str(), target.c_str()) != 0) {
    int code = errno;
    ::unlink(temp_path.c_str());
    return shell::fail(os_error_text(code));
  }
  return {};
}

}  // namespace brisklist::desktop
