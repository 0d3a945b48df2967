// plugin:autostart|is_enabled, enable and disable through an XDG autostart entry.
#include <memory>

#include "lib/facilities.h"
#include "lib/platform/autostart.h"
#include "shell/app.h"
#include "shell/commands.h"

namespace brisklist::desktop {
namespace {

using shell::App;
using shell::CommandRegistry;
using shell::Facility;

class AutostartFacility final : public Facility {
 public:
  std::string_view name() const override { return "autostart"; }

  void setup(App& app, CommandRegistry& commands) override {
    const auto& config = app.config();
    // No extra launch arguments: a start at login looks like any other start.
    auto entry = std::make_shared<Autostart>(config.name, config.display_name, current_executable());
    // File work, so on the worker pool like the shell's other facility commands.
    commands.add_async<>("plugin:autostart|is_enabled", {}, [entry] { return entry->is_enabled(); });
    commands.add_async<>("plugin:autostart|enable", {}, [entry] { return entry->enable(); });
    commands.add_async<>("plugin:autostart|disable", {}, [entry] { return entry->disable(); });
  }
};

}  // namespace

std::unique_ptr<shell::Facility> make_autostart_facility() { return std::make_unique<AutostartFacility>(); }

}  // namespace brisklist::desktop
