// plugin:autostart|is_enabled, enable and disable through an XDG autostart entry.
#include <memory>

#include "lib/platform/autostart.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "lib/platform/facilities.h"

namespace brisklist::desktop {
namespace {

using shell::App;
using shell::CommandError;
using shell::CommandRegistry;
using shell::Facility;
using shell::Json;
using shell::arg;

template <class T>
T or_throw(Result<T> result) {
  if (!result) throw CommandError(result.error());
  if constexpr (!std::is_void_v<T>) return result.value();
}

class AutostartFacility final : public Facility {
 public:
  std::string_view name() const override { return "autostart"; }

  void setup(App& app, CommandRegistry& commands) override {
    const auto& config = app.context().config;
    // No extra launch arguments: a start at login looks like any other start.
    auto entry = std::make_shared<Autostart>(
        config.product_name.empty() ? "brisklist" : config.product_name, "素笺",
        current_executable());
    // File work, so on the worker pool like the shell's other facility commands.
    commands.add_async<>("plugin:autostart|is_enabled", {}, [entry] { return Json(or_throw(entry->is_enabled())); });
    commands.add_async<>("plugin:autostart|enable", {}, [entry] {
      or_throw(entry->enable());
      return Json(nullptr);
    });
    commands.add_async<>("plugin:autostart|disable", {}, [entry] {
      or_throw(entry->disable());
      return Json(nullptr);
    });
  }
};

}  // namespace

std::unique_ptr<shell::Facility> make_autostart_facility() { return std::make_unique<AutostartFacility>(); }

}  // namespace brisklist::desktop
