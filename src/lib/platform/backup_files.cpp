#include "lib/platform/backup_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "shell/file_descriptor.h"
#include "shell/replace_file.h"

namespace brisklist::desktop {
namespace {

namespace fs = std::filesystem;

shell::Error last_os_error() { return shell::fail(os_error_text(errno)); }

}  // namespace

std::string os_error_text(int code) {
  char buffer[256] = {};
  const char* message = strerror_r(code, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(code) + ")";
}

std::string backup_too_large_text() {
  return std::string(kBackupTooLargePrefix) + std::to_string(kMaxBackupBytes) + " 字节）";
}

bool has_backup_extension(const std::string& path) {
  // Only ASCII letters lower-case into "json", so comparing bytes case-blind is
  // the same as lower-casing the whole text first.
  static constexpr std::string_view kExt = ".json";
  if (path.size() < kExt.size()) return false;
  std::string_view tail(path.data() + path.size() - kExt.size(), kExt.size());
  for (size_t i = 0; i < kExt.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kExt[i]) return false;
  }
  return true;
}

// The system reads a path only up to its first NUL byte: "x.txt\0.json" would
// pass the extension test and then open "x.txt".
bool has_nul_byte(const std::string& path) { return path.find('\0') != std::string::npos; }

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
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;  // overlong
      if (c == 0xED) hi = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;  // overlong
      if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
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
  if (has_nul_byte(path)) return shell::fail(kNulInPathError);
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come, and
  // a device may wait for its line; nothing but a regular file is read anyway.
  shell::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return last_os_error();
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return last_os_error();
  if (S_ISDIR(info.st_mode)) return shell::fail(os_error_text(EISDIR));
  if (!S_ISREG(info.st_mode)) return shell::fail(kNotARegularFileError);
  const auto too_large = [] { return shell::fail(backup_too_large_text()); };
  if (static_cast<std::uintmax_t>(info.st_size) > kMaxBackupBytes) return too_large();
  std::string text;
  text.reserve(static_cast<std::size_t>(info.st_size));
  constexpr std::size_t kReadChunkBytes = 64 * 1024;
  char buffer[kReadChunkBytes];
  for (;;) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    if (got == 0) break;
    // The file may grow while it is read.
    if (text.size() + static_cast<size_t>(got) > kMaxBackupBytes) return too_large();
    text.append(buffer, static_cast<size_t>(got));
  }
  if (!is_valid_utf8(text)) return shell::fail(kInvalidUtf8Error);
  return text;
}

shell::Result<void> backup_write_file(const std::string& path, const std::string& contents) {
  if (!has_backup_extension(path)) return shell::fail(kBackupExtensionError);
  if (has_nul_byte(path)) return shell::fail(kNulInPathError);

  fs::path parent = fs::path(path).parent_path();
  if (!parent.empty()) {
    struct stat info {};
    if (::stat(parent.c_str(), &info) != 0) return shell::fail(std::string(kMissingFolderPrefix) + path);
  }

  // Keep the permissions an existing backup had; a new one gets the usual ones.
  if (std::error_code ec = shell::replace_file(path, contents, shell::mode_of_existing(path))) {
    return shell::fail(os_error_text(ec.value()));
  }
  return {};
}

}  // namespace brisklist::desktop
