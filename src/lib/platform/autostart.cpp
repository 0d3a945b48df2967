#include "lib/platform/autostart.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "lib/platform/backup_files.h"
#include "shell/glib_ptr.h"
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

namespace {

constexpr const char* kGroup = G_KEY_FILE_DESKTOP_GROUP;
using KeyFilePtr = shell::GlibPtr<GKeyFile, g_key_file_unref>;

// The entry as a key file, comments and translations kept; null when it cannot be read.
KeyFilePtr load_entry(const std::string& path) {
  KeyFilePtr file(g_key_file_new());
  const auto flags = GKeyFileFlags(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS);
  if (!g_key_file_load_from_file(file.get(), path.c_str(), flags, nullptr)) return nullptr;
  return file;
}

// A boolean key of the entry; `absent` when it is missing or not a boolean.
bool boolean_key(GKeyFile* file, const char* key, bool absent) {
  GError* raw_error = nullptr;
  const bool value = g_key_file_get_boolean(file, kGroup, key, &raw_error);
  shell::GErrorPtr error(raw_error);
  return error ? absent : value;
}

}  // namespace

shell::Result<bool> Autostart::is_enabled() const {
  std::error_code ec;
  bool exists = fs::is_regular_file(entry_path(), ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return shell::fail(ec.message());
  if (!exists) return false;
  // An entry that is there but cannot be read is taken as on: the switch can still turn it off.
  KeyFilePtr file = load_entry(entry_path());
  if (!file) return true;
  return !boolean_key(file.get(), "Hidden", false) && boolean_key(file.get(), "X-GNOME-Autostart-enabled", true);
}

shell::Result<bool> Autostart::update_older_entry() const {
  if (args_.empty()) return false;
  const std::string path = entry_path();
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  KeyFilePtr file = load_entry(path);
  if (!file) return false;
  // The command as the session reads it: the string value unescaped, then split.
  shell::GCharPtr exec(g_key_file_get_string(file.get(), kGroup, "Exec", nullptr));
  if (!exec) return false;
  int argc = 0;
  char** raw_argv = nullptr;
  if (!g_shell_parse_argv(exec.get(), &argc, &raw_argv, nullptr)) return false;
  shell::GlibPtr<char*, g_strfreev> argv(raw_argv);
  if (argc != 1) return false;
  // Added to the value as it is written, escapes and all.
  shell::GCharPtr written(g_key_file_get_value(file.get(), kGroup, "Exec", nullptr));
  std::string value = written ? written.get() : "";
  for (const auto& arg : args_) value += " " + quote_exec_argument(arg);
  g_key_file_set_value(file.get(), kGroup, "Exec", value.c_str());
  gsize length = 0;
  shell::GCharPtr text(g_key_file_to_data(file.get(), &length, nullptr));
  if (!text) return shell::fail("cannot write the autostart entry");
  if (std::error_code write_error = shell::replace_file(path, std::string(text.get(), length), shell::new_file_mode()))
    return shell::fail(os_error_text(write_error.value()));
  return true;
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
