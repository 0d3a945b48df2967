#include "lib/run.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_context.h"
#include "lib/commands.h"
#include "lib/config_thread.h"
#include "lib/database_bounds.h"
#include "lib/facilities.h"
#include "lib/setup.h"
#include "lib/updater/updater_facility.h"
#include "shell/builder.h"
#include "shell/facilities.h"
#include "shell/window_state.h"

namespace brisklist {

int run(int argc, char** argv) {
  shell::LaunchOptions launch;
  // A switch for measuring the start: milestones with their times on stderr.
  launch.trace = shell::StartupTrace::from_environment("BRISKLIST_TRACE_START");
  launch.trace.mark("main entered");
  std::string updater_test_settings;
  StartKind start = StartKind::Launched;
  for (int i = 0; i < argc; ++i) {
    // Passed by the start-at-login entry only. Not handed on to a restart (an
    // update's): the user may have opened the main window since.
    if (i > 0 && std::strcmp(argv[i], desktop::kLoginStartArgument) == 0) {
      start = StartKind::AtLogin;
      continue;
    }
    launch.argv.emplace_back(argv[i]);
    // A test switch: lets WebKitWebDriver drive the real program.
    if (i > 0 && std::strcmp(argv[i], "--automation") == 0) launch.automation = true;
    // A test switch: the updater asks a test's own server and trusts its key.
    constexpr std::string_view kUpdaterSwitch = "--updater-test-settings=";
    if (i > 0 && std::string_view(argv[i]).starts_with(kUpdaterSwitch)) {
      updater_test_settings = argv[i] + kUpdaterSwitch.size();
    }
  }

  // The updater facility is made from the configuration's updater settings.
  AppContext context = build_configuration(embedded_assets());
  launch.trace.mark("configuration built");

  shell::Builder builder;
  builder.facility(shell::make_single_instance(handle_second_instance));
  builder.facility(shell::make_sql_facility(database_bounds()));
  builder.facility(desktop::make_dialog_facility());
  builder.facility(desktop::make_notification_facility());
  // The quick panel places itself.
  builder.facility(
      std::make_unique<shell::WindowStateFacility>(restored_aspects(start), std::set<std::string>{kDrawerLabel}));
  builder.facility(desktop::make_autostart_facility());
  updater::Settings updater_settings;
  updater_settings.endpoint = context.updater.endpoints.empty() ? "" : context.updater.endpoints.front();
  updater_settings.public_key = context.updater.pubkey;
  // Only a program driven by tests may trade the configured server and key for others.
  if (launch.automation && !updater_test_settings.empty()) {
    if (auto replaced = read_updater_settings_file(updater_test_settings)) updater_settings = std::move(*replaced);
  }
  builder.facility(make_updater_facility(std::move(updater_settings), context.shell.version));
  builder.facility(shell::make_process_facility());

  launch.trace.mark("facilities registered");
  register_commands(builder.commands());
  builder.on_window_event(handle_window_event);
  builder.setup([start](shell::App& app) { setup_app(app, start); });

  try {
    return builder.run(std::move(context.shell), std::move(launch));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error while running brisklist application: %s\n", e.what());
    return shell::kStartFailedExitCode;
  }
}

}  // namespace brisklist
