// The error of a command. Its text reaches the page unchanged as the rejected
// promise's message, so it must already be the text the user may read.
#pragma once

#include <stdexcept>
#include <string>

namespace shell {

class CommandError : public std::runtime_error {
 public:
  explicit CommandError(const std::string& text) : std::runtime_error(text) {}
};

// The shell's own answers that no command body gives.
std::string not_found_text(std::string_view command);
std::string not_allowed_text(std::string_view command, std::string_view label);
std::string unsupported_text(std::string_view command);
// A system error in the runtime's form: "<message> (os error N)".
std::string os_error_text(int code);
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason);
std::string missing_state_text(std::string_view command, std::string_view type);

}  // namespace shell
