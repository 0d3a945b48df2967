// plugin:autostart|is_enabled, enable and disable through an XDG autostart entry.
#include <memory>
#include <string>
#include <vector>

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
    auto entry = std::make_shared<Autostart>(config.name, config.display_name, current_executable(),
                                             std::vector<std::string>{kLoginStartArgument});
    // Before any page could switch the entry: nothing else writes it meanwhile. A
    // failure leaves the older entry, which still starts the program.
    (void)entry->update_older_entry();
    // File work, so on the worker pool like the shell's other facility commands.
    commands.add_async<>("plugin:autostart|is_enabled", {}, [entry] { return entry->is_enabled(); });
    commands.add_async<>("plugin:autostart|enable", {}, [entry] { return entry->enable(); });
    commands.add_async<>("plugin:autostart|disable", {}, [entry] { return entry->disable(); });
  }
};

}  // namespace

std::unique_ptr<shell::Facility> make_autostart_facility() { return std::make_unique<AutostartFacility>(); }

}  // namespace brisklist::desktop
