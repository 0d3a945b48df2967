// Builds the configuration on a thread of its own with an 8 MiB stack, as the
// generated configuration may need deep stacks; the caller waits for it.
#pragma once

#include <functional>

#include "config/app_context.h"

namespace brisklist {

using ConfigurationMaker = std::function<AppContext(shell::AssetTable)>;

// Runs `maker(assets)` on the configuration thread and returns its result. A thread
// that cannot start, or a maker that fails, writes one line to stderr and ends the
// process with exit code 101.
AppContext build_configuration(shell::AssetTable assets, ConfigurationMaker maker = make_generated_context);

}  // namespace brisklist
