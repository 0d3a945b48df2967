/*
 * Picks a request's route in a fixed order. A foreign origin is refused first. Any command without
 * the "plugin:" prefix then goes to the application. A "plugin:" command needs a grant that lists
 * the calling window's label.
 */
#include "shell/permissions.h"

#include <algorithm>

#include "shell/error.h"

namespace shell {

std::string foreign_origin_text(std::string_view command, std::string_view origin) {
  return std::string(command) + " not allowed: the page is not from " + std::string(origin);
}

Verdict check_permission(const ShellConfig& config, std::string_view command, std::string_view label,
                         PageOrigin origin) {
  // Pages from anywhere else reach nothing, not even the application's own commands.
  if (origin == PageOrigin::Foreign) return {Route::ForeignOrigin, foreign_origin_text(command, config.origin())};
  constexpr std::string_view prefix = "plugin:";
  if (command.substr(0, prefix.size()) != prefix) return {Route::Application, {}};
  auto grant = config.grants.find(command);
  // An ungranted command and one granted only to other windows get the same refusal text.
  if (grant == config.grants.end()) return {Route::Refused, not_allowed_text(command, label)};
  const auto& windows = grant->second;
  if (std::find(windows.begin(), windows.end(), label) == windows.end()) {
    return {Route::Refused, not_allowed_text(command, label)};
  }
  return {Route::Facility, {}};
}

}  // namespace shell
