/*
 * Shows GTK file choosers and message dialogs without blocking, and hands each answer to a
 * DialogDone callback once the dialog responds. show_chooser builds a chooser from parsed
 * FileDialogOptions and puts a heap ChooserState (options, callback, action) behind its signals;
 * on_chooser_response takes ownership of that state and frees it. When saving,
 * on_confirm_overwrite records the path GTK asked about, so the response asks again only about a
 * different existing file. Every dialog passes through keep_in_work_area, which bounds its size at
 * once and refits its frame on map and configure events, using a Fitting kept as the dialog's
 * object data.
 */
#include "lib/platform/dialog.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>

#include "shell/geometry.h"
#include "shell/glib_ptr.h"

namespace brisklist::desktop {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using shell::GCharPtr;
using shell::GTextListPtr;

// State for one chooser. show_chooser creates it, the confirm-overwrite handler writes into it
// while the dialog is open, and on_chooser_response deletes it.
struct ChooserState {
  FileDialogOptions options;
  DialogDone done;
  GtkFileChooserAction action;
  // The file the chooser last asked about replacing (saving only).
  std::string asked_to_replace;
};

// The work area (logical pixels) of the monitor the parent shows on, else of the one
// under the pointer, else of the primary one.
std::optional<GdkRectangle> work_area_for(GtkWindow* parent) {
  GdkDisplay* display = gdk_display_get_default();
  // With no display there is no area, and keep_in_work_area then leaves the dialog unbounded.
  if (!display) return std::nullopt;
  GdkMonitor* monitor = nullptr;
  // Only a mapped parent has a window to locate. A null or unmapped parent falls through to the
  // monitor under the pointer.
  GdkWindow* shown =
      parent && gtk_widget_get_mapped(GTK_WIDGET(parent)) ? gtk_widget_get_window(GTK_WIDGET(parent)) : nullptr;
  if (shown) monitor = gdk_display_get_monitor_at_window(display, shown);
  if (!monitor) {
    int x = 0, y = 0;
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    if (pointer) {
      gdk_device_get_position(pointer, nullptr, &x, &y);
      monitor = gdk_display_get_monitor_at_point(display, x, y);
    }
  }
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  // When no primary monitor is reported, the first listed monitor is used.
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  return area;
}

// The largest size the dialog may take; the size it asks for beyond it is cut.
void bound_size(GtkWindow* dialog, int width, int height) {
  GdkGeometry hints{};
  // Values below 1 are raised to 1. For example, decorations wider than the area would otherwise
  // give a width of zero or less.
  hints.max_width = std::max(1, width);
  hints.max_height = std::max(1, height);
  gtk_window_set_geometry_hints(dialog, nullptr, &hints, GDK_HINT_MAX_SIZE);
}

// Holds the work area captured at setup. The dialog's object data owns it, so it lives as long as
// the map and configure handlers that read it.
struct Fitting {
  GdkRectangle area;
};

// Once framed (mapped, and on each change the window manager makes), the frame is
// moved and the dialog cut to lie in the area.
gboolean fit_framed(GtkWidget* widget, GdkEvent*, gpointer data) {
  const GdkRectangle& area = static_cast<Fitting*>(data)->area;
  GdkWindow* gdk = gtk_widget_get_window(widget);
  // Nothing is fitted until the dialog is mapped, so a configure event that comes before mapping
  // is ignored.
  if (!gdk || !gtk_widget_get_mapped(widget)) return FALSE;
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk, &frame);
  const shell::Rect now{frame.x, frame.y, frame.width, frame.height};
  const shell::Rect fitted = shell::fit_into(now, {area.x, area.y, area.width, area.height}, {}, 1);
  // Once the frame already lies in the area, nothing is moved or resized. This stops the configure
  // events that this handler's own changes cause.
  if (fitted == now) return FALSE;
  GtkWindow* dialog = GTK_WINDOW(widget);
  int width = 0, height = 0;
  gtk_window_get_size(dialog, &width, &height);
  // Decoration size is the frame minus the client size. For example, a 1000-wide frame over a
  // 980-wide client gives 20, so a 900-wide area allows a client at most 880 wide.
  const int extra_w = std::max(0, frame.width - width), extra_h = std::max(0, frame.height - height);
  if (fitted.width != now.width || fitted.height != now.height) {
    bound_size(dialog, area.width - extra_w, area.height - extra_h);
    gtk_window_resize(dialog, std::max(1, fitted.width - extra_w), std::max(1, fitted.height - extra_h));
  }
  if (fitted.x != now.x || fitted.y != now.y) gtk_window_move(dialog, fitted.x, fitted.y);
  // FALSE lets other handlers of the same event run as well.
  return FALSE;
}

// Builds one chooser filter from MIME types and extensions. show_chooser hands each result
// straight to the chooser.
GtkFileFilter* make_filter(const FileFilter& f) {
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, f.name.c_str());
  for (const auto& type : f.mime_types) gtk_file_filter_add_mime_type(filter, type.c_str());
  for (const auto& ext : f.extensions) {
    if (ext == "*") {
      gtk_file_filter_add_pattern(filter, "*");
      continue;
    }
    // Case-blind, so "BACKUP.JSON" is offered too.
    std::string pattern = "*.";
    for (char c : ext) {
      if (g_ascii_isalpha(c)) {
        pattern += '[';
        pattern += g_ascii_tolower(c);
        pattern += g_ascii_toupper(c);
        pattern += ']';
      } else {
        pattern += c;
      }
    }
    gtk_file_filter_add_pattern(filter, pattern.c_str());
  }
  return filter;
}

// Maps the active GTK filter back to the options by name, so filters that share a name resolve to
// the first of them. With no active match it returns the first filter, and it returns null when
// there are no filters.
const FileFilter* chosen_filter(GtkFileChooser* chooser, const FileDialogOptions& options) {
  GtkFileFilter* active = gtk_file_chooser_get_filter(chooser);
  if (active) {
    const char* name = gtk_file_filter_get_name(active);
    for (const auto& f : options.filters)
      if (name && f.name == name) return &f;
  }
  return options.filters.empty() ? nullptr : &options.filters.front();
}

// gtk_dialog_run runs a nested main loop, so the response handler waits here until the question is
// answered. Only Yes allows the replacement.
bool confirm_replace(GtkWindow* parent, const std::string& path) {
  std::string name = fs::path(path).filename().string();
  GtkWidget* ask = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO,
                                          "“%s”已存在，要替换它吗？", name.c_str());
  keep_in_work_area(GTK_WINDOW(ask), parent);
  int answer = gtk_dialog_run(GTK_DIALOG(ask));
  gtk_widget_destroy(ask);
  return answer == GTK_RESPONSE_YES;
}

GtkFileChooserConfirmation on_confirm_overwrite(GtkFileChooser* chooser, gpointer data) {
  GCharPtr file(gtk_file_chooser_get_filename(chooser));
  // Only the last path asked about is kept. Returning CONFIRM makes GTK show its own question.
  static_cast<ChooserState*>(data)->asked_to_replace = file ? file.get() : "";
  return GTK_FILE_CHOOSER_CONFIRMATION_CONFIRM;  // the chooser's own question
}

void on_chooser_response(GtkDialog* dialog, int response, gpointer data) {
  // Taking ownership here frees the state on every return path. The answer stays null on cancel,
  // when the user declines a replacement, or when there is no file name.
  std::unique_ptr<ChooserState> state(static_cast<ChooserState*>(data));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (state->action == GTK_FILE_CHOOSER_ACTION_SAVE) {
      GCharPtr file(gtk_file_chooser_get_filename(chooser));
      if (file) {
        // A typed "backup" with a JSON filter becomes "backup.json". GTK never checked that name,
        // hence the extra question below.
        std::string path = with_filter_extension(file.get(), chosen_filter(chooser, state->options));
        // The chooser asks about the name it checked, and that need not be the one it
        // answers: its entry completes a typed name inline ("old" to "old.json") while
        // it checks the name as typed. Ask about any existing file it did not ask about.
        if (!fs::exists(path) || path == state->asked_to_replace || confirm_replace(GTK_WINDOW(dialog), path)) {
          answer = path;
        }
      }
    } else if (state->options.multiple) {
      answer = json::array();
      GTextListPtr files(gtk_file_chooser_get_filenames(chooser));
      // Every selected file name is copied into the JSON array. GTextListPtr then frees the list.
      for (GSList* it = files.get(); it; it = it->next) answer.push_back(static_cast<char*>(it->data));
    } else {
      GCharPtr file(gtk_file_chooser_get_filename(chooser));
      if (file) answer = file.get();
    }
  }
  // The dialog is destroyed before the callback runs, so the callback never runs while the dialog
  // is still open.
  gtk_widget_destroy(GTK_WIDGET(dialog));
  state->done(std::move(answer));
}

void show_chooser(GtkWindow* parent, const FileDialogOptions& options, GtkFileChooserAction action, DialogDone done) {
  const bool saving = action == GTK_FILE_CHOOSER_ACTION_SAVE;
  // An empty title falls back to a default that depends on whether the dialog saves or opens.
  std::string title = options.title.empty() ? (saving ? "保存文件" : "打开文件") : options.title;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), parent, action, "取消", GTK_RESPONSE_CANCEL,
                                                  saving ? "保存" : "打开", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  // Overwrite confirmation applies only to saving, and multiple selection only to opening.
  if (saving) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (!saving) gtk_file_chooser_set_select_multiple(chooser, options.multiple);
  for (const auto& f : options.filters) gtk_file_chooser_add_filter(chooser, make_filter(f));

  if (!options.default_path.empty()) {
    fs::path p(options.default_path);
    std::error_code ec;
    // An error from is_directory counts as "not a directory".
    if (fs::is_directory(p, ec)) {
      gtk_file_chooser_set_current_folder(chooser, p.c_str());
    } else {
      // A file path opens its parent folder. When saving, the name is prefilled, so
      // "/home/u/backup.json" gives folder "/home/u" and name "backup.json". When opening, that
      // file is selected.
      if (p.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
      if (saving) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
      else if (p.has_parent_path()) gtk_file_chooser_set_filename(chooser, p.c_str());
    }
  }

  // The options are copied in, so the caller's object need not outlive the dialog. The same raw
  // pointer goes to both signals.
  auto* state = std::make_unique<ChooserState>(ChooserState{options, std::move(done), action, {}})
                    .release();  // owned by the response handler
  if (saving) g_signal_connect(dialog, "confirm-overwrite", G_CALLBACK(on_confirm_overwrite), state);
  g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), state);
  keep_in_work_area(GTK_WINDOW(dialog), parent);
  gtk_widget_show(dialog);
}

void on_message_response(GtkDialog* dialog, int, gpointer data) {
  // Same ownership pattern as the chooser: the callback is freed after it is called, and it
  // answers null whatever the response was.
  std::unique_ptr<DialogDone> done(static_cast<DialogDone*>(data));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  (*done)(json(nullptr));
}

}  // namespace

void keep_in_work_area(GtkWindow* dialog, GtkWindow* parent) {
  const std::optional<GdkRectangle> area = work_area_for(parent);
  // When no work area can be found, the dialog is left unbounded.
  if (!area) return;
  // The frame is not known yet: the client area alone is bounded now, and the
  // frame's share is taken off once it is.
  bound_size(dialog, area->width, area->height);
  // g_object_set_data_full deletes the Fitting when the dialog's data is released, so no other
  // code frees it.
  auto* fitting = std::make_unique<Fitting>(Fitting{*area}).release();  // the dialog's data owns it
  g_object_set_data_full(G_OBJECT(dialog), "work-area-fitting", fitting,
                         [](gpointer data) { delete static_cast<Fitting*>(data); });
  g_signal_connect(dialog, "map-event", G_CALLBACK(fit_framed), fitting);
  g_signal_connect(dialog, "configure-event", G_CALLBACK(fit_framed), fitting);
}

shell::Result<FileDialogOptions> parse_file_dialog_options(const json& options) {
  FileDialogOptions out;
  // Null options give all the defaults. Each key is read only when it is present and not null.
  if (options.is_null()) return out;
  if (!options.is_object()) return shell::fail("options must be an object");
  try {
    if (options.contains("title") && !options["title"].is_null()) out.title = options["title"].get<std::string>();
    if (options.contains("defaultPath") && !options["defaultPath"].is_null())
      out.default_path = options["defaultPath"].get<std::string>();
    if (options.contains("multiple") && !options["multiple"].is_null()) out.multiple = options["multiple"].get<bool>();
    if (options.contains("directory") && !options["directory"].is_null())
      out.directory = options["directory"].get<bool>();
    if (options.contains("filters") && !options["filters"].is_null()) {
      for (const auto& f : options["filters"]) {
        // A filter without "name" or "extensions", or a value of the wrong type, throws a JSON
        // exception, which becomes the failure text. mime_types are not read here and stay empty.
        FileFilter filter{f.at("name").get<std::string>(), f.at("extensions").get<std::vector<std::string>>()};
        out.filters.push_back(std::move(filter));
      }
    }
  } catch (const json::exception& e) {
    return shell::fail(e.what());
  }
  return out;
}

std::string with_filter_extension(const std::string& path, const FileFilter* filter) {
  // A missing filter, an empty extension list, or a first extension of "" or "*" leaves the path
  // unchanged.
  if (!filter || filter->extensions.empty()) return path;
  const std::string& ext = filter->extensions.front();
  if (ext.empty() || ext == "*") return path;
  std::string name = fs::path(path).filename().string();
  // A dot at position 0 does not count as an extension. So ".backup" becomes ".backup.json", while
  // "backup.txt" is kept as is.
  if (name.empty() || name.find('.', 1) != std::string::npos) return path;
  return path + "." + ext;
}

void show_save_dialog(GtkWindow* parent, const FileDialogOptions& options, DialogDone done) {
  show_chooser(parent, options, GTK_FILE_CHOOSER_ACTION_SAVE, std::move(done));
}

void show_open_dialog(GtkWindow* parent, const FileDialogOptions& options, DialogDone done) {
  show_chooser(parent, options,
               options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
               std::move(done));
}

void show_message_dialog(GtkWindow* parent, const std::string& message, const std::string& title,
                         const std::string& kind, DialogDone done) {
  // Any kind other than "error" or "warning" is shown as info.
  GtkMessageType type = kind == "error"     ? GTK_MESSAGE_ERROR
                        : kind == "warning" ? GTK_MESSAGE_WARNING
                                            : GTK_MESSAGE_INFO;
  // Passing the message through "%s" keeps any percent signs in it from being read as format
  // directives.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s", message.c_str());
  if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  keep_in_work_area(GTK_WINDOW(dialog), parent);
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response),
                   std::make_unique<DialogDone>(std::move(done)).release());
  gtk_widget_show(dialog);
}

}  // namespace brisklist::desktop
