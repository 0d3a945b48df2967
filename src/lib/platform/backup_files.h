// Reading and writing the user's backup files at a path the page chose.
#pragma once

#include <cstddef>
#include <string>

#include "shell/result.h"

namespace brisklist::desktop {

inline constexpr const char* kBackupExtensionError = "备份文件必须以 .json 结尾";
inline constexpr const char* kMissingFolderPrefix = "目标目录不存在：";
inline constexpr const char* kInvalidUtf8Error = "stream did not contain valid UTF-8";
inline constexpr const char* kNulInPathError = "file name contained an unexpected NUL byte";
inline constexpr const char* kNotARegularFileError = "备份文件不是普通文件";
// Followed by the cap in bytes and " 字节）".
inline constexpr const char* kBackupTooLargePrefix = "备份文件超过大小上限（";

// The largest backup the program carries, in bytes of its text (UTF-8): a file
// it writes or reads, the body it puts on a WebDAV server or fetches from one.
// A backup crosses between the page and the program in pieces (backup_pieces.h),
// so what bounds it is memory: an upload's and a download's text are held whole
// by the program (one body, its length announced), and a restore holds the
// parsed backup in the page's web process, each about the backup's size. A
// backup holds its images in full: some 6,000 photos as the pages store them.
inline constexpr std::size_t kMaxBackupBytes = std::size_t(2) << 30;

// "备份文件超过大小上限（<kMaxBackupBytes> 字节）"
std::string backup_too_large_text();

// True when the path ends in ".json" in any letter case.
bool has_backup_extension(const std::string& path);

// The whole file as UTF-8 text, exactly as stored (a byte-order mark stays). Only a
// regular file of at most kMaxBackupBytes is read; a FIFO or a device is refused
// at once, never waited on. Blocks for as long as the disk takes: the command runs
// it on a worker thread.
shell::Result<std::string> backup_read_file(const std::string& path);

// Replaces the file with `contents` through shell::replace_file, so a failed
// write never leaves the previous backup half overwritten.
shell::Result<void> backup_write_file(const std::string& path, const std::string& contents);

// "<system message> (os error N)", the form the pages show for file errors.
std::string os_error_text(int code);

bool is_valid_utf8(const std::string& text);
bool has_nul_byte(const std::string& path);

}  // namespace brisklist::desktop
