// plugin:dialog|save, open and message on top of the GTK dialogs.
#include <memory>

#include "lib/facilities.h"
#include "lib/platform/dialog.h"
#include "shell/app.h"
#include "shell/commands.h"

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

GtkWindow* parent_of(Invocation& inv) {
  Window* window = inv.app.window(inv.label);
  return window ? window->gtk_window() : nullptr;
}

DialogDone answer_with(Reply reply) {
  return [reply](shell::Result<Json> result) { reply.answer(result); };
}

class DialogFacility final : public Facility {
 public:
  std::string_view name() const override { return "dialog"; }

  void setup(App&, CommandRegistry& commands) override {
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
      show_message_dialog(parent_of(inv), message, title.value_or(""), kind.value_or("info"),
                          answer_with(std::move(reply)));
    });
  }

 private:
  static FileDialogOptions read_options(std::string_view command, const Json& args) {
    auto raw = arg<std::optional<Json>>(command, "options", args);
    auto options = parse_file_dialog_options(raw.value_or(Json(nullptr)));
    if (!options) {
      throw CommandError(
          shell::fail(shell::invalid_args_text(command, "options", options.error()), shell::ErrorKind::InvalidArgs));
    }
    return options.value();
  }
};

}  // namespace

std::unique_ptr<shell::Facility> make_dialog_facility() { return std::make_unique<DialogFacility>(); }

}  // namespace brisklist::desktop
