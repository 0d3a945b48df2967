// Reading a command's arguments from its JSON object. Every failure becomes the
// shell's "invalid args" text naming the command and the key, so a command body
// only ever sees well-typed values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "shell/error.h"
#include "shell/json.h"

namespace shell {

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {
  using value_type = T;
};

[[noreturn]] void throw_type(const Json& value, const char* expected);
[[noreturn]] void throw_range(const Json& value);

// Converts one present, non-null JSON value. Integers must be whole numbers.
template <class T>
T convert_arg(std::string_view command, std::string_view key, const Json& value) {
  try {
    if constexpr (std::is_same_v<T, Json>) {
      return value;
    } else if constexpr (std::is_same_v<T, bool>) {
      if (!value.is_boolean()) throw_type(value, "boolean");
      return value.get<bool>();
    } else if constexpr (std::is_same_v<T, std::string>) {
      if (!value.is_string()) throw_type(value, "string");
      return value.get<std::string>();
    } else if constexpr (std::is_integral_v<T>) {
      if (!value.is_number_integer()) throw_type(value, "integer");
      // A plain conversion would wrap (-1 as an unsigned) or truncate silently.
      const bool fits = value.is_number_unsigned() ? std::in_range<T>(value.get<std::uint64_t>())
                                                   : std::in_range<T>(value.get<std::int64_t>());
      if (!fits) throw_range(value);
      return value.get<T>();
    } else if constexpr (std::is_floating_point_v<T>) {
      if (!value.is_number()) throw_type(value, "number");
      return value.get<T>();
    } else {
      return value.get<T>();
    }
  } catch (const CommandError&) {
    throw;
  } catch (const std::exception& e) {
    throw CommandError(fail(invalid_args_text(command, key, e.what()), ErrorKind::InvalidArgs));
  }
}
}  // namespace detail

// One argument by key. std::optional<T> treats a missing key and null alike as absent;
// any other T requires the key.
template <class T>
T arg(std::string_view command, std::string_view key, const Json& args) {
  const Json* found = nullptr;
  if (args.is_object()) {
    auto it = args.find(std::string(key));
    if (it != args.end()) found = &*it;
  }
  if constexpr (detail::is_optional<T>::value) {
    if (!found || found->is_null()) return std::nullopt;
    return detail::convert_arg<typename detail::is_optional<T>::value_type>(command, key, *found);
  } else {
    if (!found) {
      throw CommandError(
          fail(invalid_args_text(command, key, "missing required key " + std::string(key)), ErrorKind::InvalidArgs));
    }
    return detail::convert_arg<T>(command, key, *found);
  }
}

}  // namespace shell
