/*
 * Builds the per-user folder paths from GLib's XDG lookups, and creates folders as needed. A
 * failed system call becomes a std::runtime_error carrying the strerror text and the errno number.
 */
#include "shell/paths.h"

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace shell {

std::filesystem::path app_data_dir(const std::string& identifier) {
  return std::filesystem::path(g_get_user_data_dir()) / identifier;
}

std::filesystem::path web_data_dir(const std::string& identifier) { return app_data_dir(identifier) / "webview"; }

std::filesystem::path web_cache_dir(const std::string& identifier) {
  return std::filesystem::path(g_get_user_cache_dir()) / identifier;
}

std::vector<std::filesystem::path> runtime_dirs(const std::string& identifier) {
  const char* xdg = g_getenv("XDG_RUNTIME_DIR");
  // An unset, empty or relative XDG_RUNTIME_DIR is ignored, and the two fallback folders are
  // offered instead.
  if (xdg && *xdg && g_path_is_absolute(xdg)) return {std::filesystem::path(xdg) / identifier};
  std::string host = g_get_host_name();
  // A slash in the host name would otherwise turn the folder name into a path with a subfolder.
  std::replace(host.begin(), host.end(), '/', '_');
  return {std::filesystem::path(g_get_user_cache_dir()) / (identifier + "-instance-" + host),
          std::filesystem::path(g_get_tmp_dir()) / (identifier + "-" + std::to_string(getuid()))};
}

namespace {

[[noreturn]] void throw_os_error(int err) {
  throw std::runtime_error(std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")");
}

}  // namespace

void ensure_dir(const std::filesystem::path& dir) {
  // A folder that already exists counts as success, and its mode is left as it is.
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) throw_os_error(errno);
}

void ensure_writable_dir(const std::filesystem::path& dir) {
  ensure_dir(dir);
  // A folder on a read-only mount exists and takes nothing; access() says so even to root.
  if (::access(dir.c_str(), W_OK) != 0) throw_os_error(errno);
}

}  // namespace shell
