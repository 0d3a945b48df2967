// Start at login through an XDG autostart entry (~/.config/autostart/<name>.desktop).
#pragma once

#include <string>
#include <vector>

#include "shell/result.h"

namespace brisklist::desktop {

class Autostart {
 public:
  // `entry_name` names the .desktop file; `executable` and `args` make the Exec line.
  Autostart(std::string entry_name, std::string display_name, std::string executable,
            std::vector<std::string> args = {});

  // Whether the entry is there and the session would start it: an entry that says
  // Hidden=true or X-GNOME-Autostart-enabled=false (as the desktop's own settings
  // write to turn it off) counts as off.
  shell::Result<bool> is_enabled() const;
  shell::Result<void> enable() const;
  shell::Result<void> disable() const;
  // An entry written by an older version starts the program by its path alone. Adds
  // this entry's arguments to that Exec line and keeps the rest of the entry as it
  // is (a desktop that turned it off keeps it off). Any other entry, or none, is left
  // alone. True when the entry was rewritten.
  shell::Result<bool> update_older_entry() const;

  std::string entry_path() const;
  std::string desktop_entry() const;

 private:
  std::string entry_name_;
  std::string display_name_;
  std::string executable_;
  std::vector<std::string> args_;
};

// One Exec argument quoted the way desktop entries require, then escaped as a
// desktop-entry string value, so paths with spaces, quotes or "%" survive.
std::string quote_exec_argument(const std::string& argument);

// The running program's own path (/proc/self/exe).
std::string current_executable();

}  // namespace brisklist::desktop
