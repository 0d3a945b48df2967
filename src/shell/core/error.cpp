/*
 * Builds the texts the shell answers with for a missing, refused, unsupported or badly called
 * command and for a system error. The two detail helpers throw std::invalid_argument instead of
 * returning text, so that argument reading can fail from any depth.
 */
#include "shell/error.h"

#include <cstring>

#include "shell/args.h"

namespace shell {

std::string not_found_text(std::string_view command) { return "command " + std::string(command) + " not found"; }

std::string not_allowed_text(std::string_view command, std::string_view label) {
  return std::string(command) + " not allowed on window \"" + std::string(label) + "\"";
}

std::string unsupported_text(std::string_view command) {
  return std::string(command) + " is not supported on this platform";
}

std::string os_error_text(int code) {
  char buffer[256] = {};
  // Taking the result as const char* means the GNU strerror_r, which returns the message pointer;
  // that pointer need not be `buffer`, so its result is the one used.
  const char* message = strerror_r(code, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(code) + ")";
}

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

std::string missing_state_text(std::string_view command, std::string_view type) {
  return "state not managed for field `" + std::string(type) + "` on command `" + std::string(command) +
         "`. You must call `.manage()` before using this command";
}

namespace detail {

[[noreturn]] void throw_type(const Json& value, const char* expected) {
  // Long enough to recognise the value, short enough for a message line.
  constexpr std::size_t kShownChars = 40;
  std::string shown = value.dump();
  // A dump over 40 bytes keeps its first 40 and gains an ellipsis: a 100-character string value
  // shows only its opening 40 characters.
  if (shown.size() > kShownChars) shown = shown.substr(0, kShownChars) + "…";
  throw std::invalid_argument("invalid type: " + std::string(value.type_name()) + " " + shown + ", expected " +
                              expected);
}

[[noreturn]] void throw_range(const Json& value) {
  throw std::invalid_argument("invalid value: integer `" + value.dump() + "` is out of range");
}

}  // namespace detail
}  // namespace shell
