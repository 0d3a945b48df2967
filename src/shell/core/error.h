// The error texts the shell itself answers with, and CommandError: an Error
// thrown from deep inside argument reading (or a body that cannot return one),
// which the command registry answers like a returned one.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "shell/result.h"

namespace shell {

class CommandError : public std::runtime_error {
 public:
  explicit CommandError(const std::string& text) : CommandError(fail(text)) {}
  explicit CommandError(Error error) : std::runtime_error(error.message), error_(std::move(error)) {}
  const Error& error() const { return error_; }

 private:
  Error error_;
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
