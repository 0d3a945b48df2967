// plugin:dialog|save, open and message on top of the GTK dialogs, and the chooser
// of the pages' file inputs.
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "lib/facilities.h"
#include "lib/platform/dialog.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "shell/glib_ptr.h"

namespace brisklist::desktop {
namespace {

using shell::App;
using shell::arg;
using shell::CommandError;
using shell::CommandRegistry;
using shell::Facility;
using shell::Invocation;
using shell::Json;
using shell::Reply;
using shell::Window;

// The dialog's parent is the invoking page's window; when no window has that label, the dialog
// opens without a parent.
GtkWindow* parent_of(Invocation& inv) {
  Window* window = inv.app.window(inv.label);
  return window ? window->gtk_window() : nullptr;
}

// The dialog's completion answers the page with whatever result it reports, success or failure;
// the reply is captured by value, so it outlives this call.
DialogDone answer_with(Reply reply) {
  return [reply](shell::Result<Json> result) { reply.answer(result); };
}

class DialogFacility final : public Facility {
 public:
  std::string_view name() const override { return "dialog"; }

  void setup(App&, CommandRegistry& commands) override {
    // A bad options argument throws out of read_options before any dialog is shown, and the
    // registry answers the throw with its invalid-args text.
    commands.add_raw("plugin:dialog|save", [](Invocation& inv, const Json& args, Reply reply) {
      auto options = read_options("plugin:dialog|save", args);
      show_save_dialog(parent_of(inv), options, answer_with(std::move(reply)));
    });
    commands.add_raw("plugin:dialog|open", [](Invocation& inv, const Json& args, Reply reply) {
      auto options = read_options("plugin:dialog|open", args);
      show_open_dialog(parent_of(inv), options, answer_with(std::move(reply)));
    });
    commands.add_raw("plugin:dialog|message", [](Invocation& inv, const Json& args, Reply reply) {
      auto message = arg<std::string>("plugin:dialog|message", "message", args);
      auto title = arg<std::optional<std::string>>("plugin:dialog|message", "title", args);
      auto kind = arg<std::optional<std::string>>("plugin:dialog|message", "kind", args);
      // A missing title becomes an empty one, and a missing kind falls back to "info".
      show_message_dialog(parent_of(inv), message, title.value_or(""), kind.value_or("info"),
                          answer_with(std::move(reply)));
    });
  }

 private:
  static FileDialogOptions read_options(std::string_view command, const Json& args) {
    // Absent options are parsed as a JSON null; a parse failure's text becomes the invalid-args
    // message for "options".
    auto raw = arg<std::optional<Json>>(command, "options", args);
    auto options = parse_file_dialog_options(raw.value_or(Json(nullptr)));
    if (!options) {
      throw CommandError(
          shell::fail(shell::invalid_args_text(command, "options", options.error()), shell::ErrorKind::InvalidArgs));
    }
    return options.value();
  }
};

// A file input's chooser, made ours instead of the web view's own: the program's
// title, the input's accept as the filter, and the fitting of every dialog of ours.
gboolean on_run_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer) {
  // An accept entry that starts with a dot and is longer than one character counts as an
  // extension, dot removed; any other entry counts as a MIME type. `images` stays true only while
  // every entry starts with "image/". Example: ".png" and "image/jpeg" give extensions {"png"} and
  // mime_types {"image/jpeg"}, with images false because ".png" lacks the prefix.
  FileFilter accepted;
  bool images = true;
  for (const gchar* const* type = webkit_file_chooser_request_get_mime_types(request); type && *type; ++type) {
    const std::string text = *type;
    if (text.rfind("image/", 0) != 0) images = false;
    if (text.size() > 1 && text[0] == '.') accepted.extensions.push_back(text.substr(1));
    else accepted.mime_types.push_back(text);
  }
  FileDialogOptions options;
  // With no entries at all, `images` is still true, but no filter is made and the general title is
  // used.
  const bool filtered = !accepted.mime_types.empty() || !accepted.extensions.empty();
  options.title = filtered && images ? "选择图片" : "选择文件";
  if (filtered) {
    accepted.name = images ? "图片" : "可选的文件";
    options.filters.push_back(std::move(accepted));
  }
  options.multiple = webkit_file_chooser_request_get_select_multiple(request);
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  // The extra reference keeps the request valid until the callback answers it after this handler
  // returns; it is released when the last copy of `held` goes.
  std::shared_ptr<WebKitFileChooserRequest> held(WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(request)),
                                                 shell::FreeWith<g_object_unref>());
  show_open_dialog(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, options, [held](shell::Result<Json> answer) {
    // The answer may be one path string or an array of them; non-string entries are skipped, and a
    // failed or empty answer cancels the request.
    std::vector<std::string> paths;
    if (answer && answer.value().is_string()) paths.push_back(answer.value().get<std::string>());
    if (answer && answer.value().is_array()) {
      for (const auto& path : answer.value())
        if (path.is_string()) paths.push_back(path.get<std::string>());
    }
    if (paths.empty()) {
      webkit_file_chooser_request_cancel(held.get());
      return;
    }
    // The pointers point into `paths`, which stays alive while WebKit reads this null-terminated
    // array.
    std::vector<const gchar*> files;
    for (const auto& path : paths) files.push_back(path.c_str());
    files.push_back(nullptr);
    webkit_file_chooser_request_select_files(held.get(), files.data());
  });
  // TRUE marks the request as handled here, so WebKit's own chooser does not open.
  return TRUE;
}

}  // namespace

void take_file_choosers(WebKitWebView* view) {
  // Only web views passed here get these choosers.
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(on_run_file_chooser), nullptr);
}

std::unique_ptr<shell::Facility> make_dialog_facility() { return std::make_unique<DialogFacility>(); }

}  // namespace brisklist::desktop
