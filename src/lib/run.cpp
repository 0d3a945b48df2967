#include "lib/run.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "lib/commands.h"
#include "lib/platform/facilities.h"
#include "config/app_context.h"
#include "lib/config_thread.h"
#include "lib/setup.h"
#include "shell/builder.h"
#include "shell/facilities.h"
#include "shell/window_state.h"

namespace brisklist {

int run(int argc, char** argv) {
  shell::LaunchOptions launch;
  for (int i = 0; i < argc; ++i) {
    launch.argv.emplace_back(argv[i]);
    // A test switch: lets WebKitWebDriver drive the real program.
    if (i > 0 && std::strcmp(argv[i], "--automation") == 0) launch.automation = true;
  }

  shell::Builder builder;
  builder.facility(shell::make_single_instance(handle_second_instance));
  builder.facility(shell::make_sql_facility());
  builder.facility(desktop::make_dialog_facility());
  builder.facility(desktop::make_notification_facility());
  // Everything but the decorations; the quick panel places itself.
  builder.facility(std::make_unique<shell::WindowStateFacility>(
      shell::kStateSize | shell::kStatePosition | shell::kStateMaximized | shell::kStateVisible |
          shell::kStateFullscreen,
      std::set<std::string>{"drawer"}));
  builder.facility(desktop::make_autostart_facility());
  builder.facility(shell::make_process_facility());

  register_commands(builder.commands());
  builder.on_window_event(handle_window_event);
  builder.setup(setup_app);

  AppContext context = build_configuration(embedded_assets());
  try {
    return builder.run(std::move(context.shell), std::move(launch));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error while running brisklist application: %s\n", e.what());
    return 101;
  }
}

}  // namespace brisklist
