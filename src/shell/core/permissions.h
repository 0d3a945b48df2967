// The check every page request passes: facility commands need a grant for the calling
// window; the application's own commands need none; nothing is admitted from a page
// outside our origin.
#pragma once

#include <string>
#include <string_view>

#include "shell/config.h"

namespace shell {

enum class Route { Facility, Application, Refused, ForeignOrigin };

// Where the sending page was served from.
enum class PageOrigin { Ours, Foreign };

struct Verdict {
  Route route;
  std::string refusal;  // the error text when refused
};

Verdict check_permission(const ShellConfig& config, std::string_view command, std::string_view label,
                         PageOrigin origin);

// The refusal text for a request from a page outside our origin.
std::string foreign_origin_text(std::string_view command, std::string_view origin);

}  // namespace shell
