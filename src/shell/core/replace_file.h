// Replacing a file's whole content so that a reader (or the next start after a
// crash or power cut) sees either the old content or the new one, never a mix.
//
// The text goes to a temporary file of a unique name in the same folder (two
// writers at once never share one), is flushed to the disk, gets its mode set
// explicitly, and is renamed over the target; the folder is flushed too, so the
// rename itself survives a power cut. On any failure the temporary file is removed
// and the old file stays as it was.
//
// A new file honours the user's umask, as any program's would: a user with umask
// 077 keeps even an exported backup to themselves. The umask is read from
// /proc/self/status and never through umask(2), which can only read it by changing
// it, and would change it for every thread of the process meanwhile.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "shell/file_descriptor.h"

namespace shell {

// The mode a newly created file gets: 0666 less the process's umask. When the
// umask cannot be read, owner-only (0600).
mode_t new_file_mode();

// The same in steps, for a text written in pieces: begin() makes the temporary
// file, append() adds to it, commit() puts it in place. Until commit() the target
// is untouched; a failed step, abandon() or the object's end removes the
// temporary file. Each step answers the system error that stopped it.
class FileReplacement {
 public:
  FileReplacement() = default;
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  std::error_code begin(const std::filesystem::path& path, mode_t mode);
  std::error_code append(std::string_view bytes);
  std::error_code commit();
  void abandon();

 private:
  std::error_code fail(int code);
  std::filesystem::path target_, folder_;
  std::string temp_;  // the temporary file's path while it exists
  FileDescriptor fd_;
};

// Writes `contents` to `path` as described above. A symbolic link at `path` is
// followed: the file it points to is replaced, the link stays. Returns the
// system error of the step that failed, or an empty error code.
std::error_code replace_file(const std::filesystem::path& path, std::string_view contents, mode_t mode);

// The mode of the existing file at `path` (permission bits), or `fallback` when
// there is none, so replacing a file keeps the permissions the user gave it.
mode_t mode_of_existing(const std::filesystem::path& path, mode_t fallback = new_file_mode());

}  // namespace shell
