// plugin:process|restart: starts the program again with the same arguments and
// ends this run (with every exit notice). A successor that cannot be started is
// answered as the failure it is, and this run goes on.
#include "shell/app.h"
#include "shell/commands.h"
#include "shell/facilities.h"

namespace shell {
namespace {

class ProcessFacility final : public Facility {
 public:
  std::string_view name() const override { return "process"; }
  void setup(App&, CommandRegistry& c) override {
    // Answered before the loop ends; the page rarely lives to hear a success.
    c.add("plugin:process|restart", {}, [](Invocation& inv) { return inv.app.restart(); });
  }
};

}  // namespace

std::unique_ptr<Facility> make_process_facility() { return std::make_unique<ProcessFacility>(); }

}  // namespace shell
