// plugin:process|restart: ends this run (with every exit notice) and starts the
// program again with the same arguments.
#include "shell/app.h"
#include "shell/commands.h"
#include "shell/facilities.h"

namespace shell {
namespace {

class ProcessFacility final : public Facility {
 public:
  std::string_view name() const override { return "process"; }
  void setup(App&, CommandRegistry& c) override {
    c.add_raw("plugin:process|restart", [](Invocation& inv, const Json&, Reply reply) {
      // The page never hears back: the process is replaced. Drop the reply silently.
      reply.ok(nullptr);
      inv.app.restart();
    });
  }
};

}  // namespace

std::unique_ptr<Facility> make_process_facility() { return std::make_unique<ProcessFacility>(); }

}  // namespace shell
