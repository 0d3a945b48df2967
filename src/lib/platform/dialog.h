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
  // MIME types ("image/*", "image/png"), as a web page's file input names them.
  std::vector<std::string> mime_types = {};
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

// Keeps a dialog inside the work area of its parent's monitor (the pointer's when it
// has no parent shown): its size is bounded before it shows, and once the window
// manager has framed it, frame and all are fitted in. Every dialog of ours goes
// through this; a file chooser remembers a size from an earlier, larger screen.
void keep_in_work_area(GtkWindow* dialog, GtkWindow* parent);

// The chosen path, or null when cancelled.
void show_save_dialog(GtkWindow* parent, const FileDialogOptions& options, DialogDone done);
// The chosen path (a list with `multiple`), or null when cancelled.
void show_open_dialog(GtkWindow* parent, const FileDialogOptions& options, DialogDone done);
// kind: "info", "warning" or "error"; answers null once dismissed.
void show_message_dialog(GtkWindow* parent, const std::string& message, const std::string& title,
                         const std::string& kind, DialogDone done);

}  // namespace brisklist::desktop
