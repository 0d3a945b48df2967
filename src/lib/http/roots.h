// The Mozilla root certificate list, compiled into the program so that
// server certificates never depend on the system's store at run time.
#pragma once

#include <string_view>

namespace brisklist::http {

// PEM text of the built-in root certification authorities.
std::string_view builtin_root_certificates();

}  // namespace brisklist::http
