// plugin:updater|check and plugin:updater|download_and_install: the pages' road to
// the self-update of updater.h, configured by the compiled-in updater settings.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "lib/updater/updater.h"
#include "shell/facility.h"

namespace brisklist {

// `current_version` is the running program's, which an offered version must exceed.
std::unique_ptr<shell::Facility> make_updater_facility(updater::Settings settings, std::string current_version);

// Reads a test's updater settings file ({"endpoint", "pubkey", "ca_file"}); nullopt
// when it cannot be read.
std::optional<updater::Settings> read_updater_settings_file(const std::string& path);

}  // namespace brisklist
