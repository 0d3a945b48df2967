// File and message dialogs, answered asynchronously on the GTK main loop.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/result.h"

namespace brisklist::desktop {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct FileDialogOptions {
  std::string title;
  std::string default_path;
  std::vector<FileFilter> filters;
  bool multiple = false;
  bool directory = false;
};

// Reads `{title?, defaultPath?, filters?, multiple?, directory?}`; unknown keys are ignored.
shell::Result<FileDialogOptions> parse_file_dialog_options(const nlohmann::json& options);

// The save dialog's answer: a name typed without any extension gets the
// chosen filter's first extension ("backup" with a JSON filter → "backup.json").
std::string with_filter_extension(const std::string& path, const FileFilter* filter);

using DialogDone = std::function<void(shell::Result<nlohmann::json>)>;

// The chosen path, or null when cancelled.
void show_save_dialog(GtkWindow* parent, const FileDialogOptions& options, DialogDone done);
// The chosen path (a list with `multiple`), or null when cancelled.
void show_open_dialog(GtkWindow* parent, const FileDialogOptions& options, DialogDone done);
// kind: "info", "warning" or "error"; answers null once dismissed.
void show_message_dialog(GtkWindow* parent, const std::string& message, const std::string& title,
                         const std::string& kind, DialogDone done);

}  // namespace brisklist::desktop
