/*
 * Replaces a file through a temporary sibling. begin() makes and chmods it, append() writes to it,
 * and commit() fsyncs, closes and renames it over the target, then syncs the folder. A failing
 * step calls fail(), which runs abandon() to unlink the temporary file. Its errno goes back as a
 * generic-category error_code. replace_file() chains the three steps.
 */
#include "shell/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <optional>
#include <string>

#include "shell/file_descriptor.h"

namespace shell {
namespace {

namespace fs = std::filesystem;

// Room for a leading dot and ".XXXXXX" within the usual 255-byte name limit.
constexpr std::size_t kLongestTempStem = 200;

std::error_code os_error(int code) { return {code, std::generic_category()}; }

// Loops because write() may take only part of the bytes. A call interrupted by a signal is
// retried. Any other failure leaves errno for the caller.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Only a symbolic link is resolved. A path that is not a link, or a link that weakly_canonical
// fails on, comes back unchanged.
fs::path follow_link(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  std::error_code ec;
  fs::path target = fs::weakly_canonical(path, ec);
  return ec ? path : target;
}

// A rename is only durable once the folder's entry is on the disk. Some file
// systems cannot sync a folder; the content itself is already safe then.
void sync_folder(const fs::path& folder) {
  FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) (void)::fsync(fd.get());
}

// The "Umask:" line of /proc/self/status (Linux 4.7 and later), in octal.
std::optional<mode_t> process_umask() {
  std::ifstream status("/proc/self/status");
  constexpr std::string_view kField = "Umask:";
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with(kField)) continue;
    std::string_view value(line);
    value.remove_prefix(kField.size());
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    unsigned mask = 0;
    // Reads in base 8, so "Umask:\t0022" gives 0022. A value with no digits, or one above 0777,
    // counts as unreadable.
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), mask, 8);
    if (ec != std::errc() || end == value.data() || mask > 0777) return std::nullopt;
    return static_cast<mode_t>(mask);
  }
  return std::nullopt;
}

}  // namespace

mode_t new_file_mode() {
  constexpr mode_t kAllRead = 0666;
  constexpr mode_t kOwnerOnly = 0600;
  const auto mask = process_umask();
  // With umask 022, this gives 0666 & ~022 = 0644.
  return mask ? (kAllRead & ~*mask) : kOwnerOnly;
}

mode_t mode_of_existing(const fs::path& path, mode_t fallback) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : fallback;
}

FileReplacement::~FileReplacement() { abandon(); }

std::error_code FileReplacement::begin(const fs::path& path, mode_t mode) {
  abandon();
  target_ = follow_link(path);
  folder_ = target_.parent_path().empty() ? fs::path(".") : target_.parent_path();
  // A name near the limit leaves no room for a suffix: it gets a short stem instead.
  std::string stem = target_.filename().string();
  stem.insert(stem.begin(), '.');
  // A 199-byte name plus its dot makes a 200-byte stem and is kept. A 200-byte name would give 201
  // bytes, so it becomes ".replace".
  if (stem.size() > kLongestTempStem) stem = ".replace";
  temp_ = (folder_ / (stem + ".XXXXXX")).string();
  // mkostemp rewrites the six X's inside temp_ itself, so temp_ then names the file actually
  // created.
  fd_ = FileDescriptor(::mkostemp(temp_.data(), O_CLOEXEC));
  if (fd_.get() < 0) {
    const int code = errno;
    temp_.clear();
    return os_error(code);
  }
  // Set explicitly, because mkostemp creates the file owner-only whatever mode was asked for.
  if (::fchmod(fd_.get(), mode) != 0) return fail(errno);
  return {};
}

std::error_code FileReplacement::append(std::string_view bytes) {
  if (fd_.get() < 0) return os_error(EBADF);
  if (!write_all(fd_.get(), bytes)) return fail(errno);
  return {};
}

std::error_code FileReplacement::commit() {
  if (fd_.get() < 0) return os_error(EBADF);
  if (::fsync(fd_.get()) != 0) return fail(errno);
  // Closed before the rename, so that a failing close still leaves the old file in place.
  if (fd_.close() != 0) return fail(errno);
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return fail(errno);
  // Cleared so that a later abandon() does not unlink the path that now holds the new content.
  temp_.clear();
  sync_folder(folder_);
  return {};
}

void FileReplacement::abandon() {
  fd_.close();
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

std::error_code FileReplacement::fail(int code) {
  abandon();
  return os_error(code);
}

std::error_code replace_file(const fs::path& path, std::string_view contents, mode_t mode) {
  FileReplacement file;
  if (auto ec = file.begin(path, mode)) return ec;
  if (auto ec = file.append(contents)) return ec;
  return file.commit();
}

}  // namespace shell
