#include "lib/platform/autostart.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "lib/platform/backup_files.h"
#include "shell/replace_file.h"

namespace brisklist::desktop {
namespace {

namespace fs = std::filesystem;

bool needs_quotes(const std::string& arg) {
  if (arg.empty()) return true;
  for (char c : arg)
    if (std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos) return true;
  return false;
}

}  // namespace

std::string quote_exec_argument(const std::string& argument) {
  std::string quoted;
  if (needs_quotes(argument)) {
    quoted += '"';
    for (char c : argument) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
      quoted += c;
    }
    quoted += '"';
  } else {
    quoted = argument;
  }
  // A lone "%" would be read as a field code.
  std::string fields;
  for (char c : quoted) {
    fields += c;
    if (c == '%') fields += '%';
  }
  // The Exec value is itself a string value, whose escapes are applied first.
  std::string value;
  for (char c : fields) {
    if (c == '\\') value += "\\\\";
    else if (c == '\n') value += "\\n";
    else value += c;
  }
  return value;
}

std::string current_executable() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
}

Autostart::Autostart(std::string entry_name, std::string display_name, std::string executable,
                     std::vector<std::string> args)
    : entry_name_(std::move(entry_name)),
      display_name_(std::move(display_name)),
      executable_(std::move(executable)),
      args_(std::move(args)) {}

std::string Autostart::entry_path() const {
  return (fs::path(g_get_user_config_dir()) / "autostart" / (entry_name_ + ".desktop")).string();
}

std::string Autostart::desktop_entry() const {
  std::string exec = quote_exec_argument(executable_);
  for (const auto& arg : args_) exec += " " + quote_exec_argument(arg);
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=" +
         display_name_ +
         "\n"
         "Exec=" +
         exec +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

shell::Result<bool> Autostart::is_enabled() const {
  std::error_code ec;
  bool exists = fs::is_regular_file(entry_path(), ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return shell::fail(ec.message());
  return exists;
}

shell::Result<void> Autostart::enable() const {
  if (executable_.empty()) return shell::fail("cannot find the program's own path");
  fs::path path = entry_path();
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return shell::fail(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
  // Replaced whole, so the session never starts a half-written entry; the entry
  // is read by the session, not run: the usual file permissions.
  if (std::error_code write_error = shell::replace_file(path, desktop_entry(), shell::new_file_mode()))
    return shell::fail(os_error_text(write_error.value()));
  return {};
}

shell::Result<void> Autostart::disable() const {
  if (::unlink(entry_path().c_str()) != 0 && errno != ENOENT) return shell::fail(os_error_text(errno));
  return {};
}

}  // namespace brisklist::desktop
