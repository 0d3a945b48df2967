// JSON values on the bridge: one type for every command argument and result.
#pragma once

#include <nlohmann/json.hpp>

namespace shell {
using Json = nlohmann::json;
}
