// The one error model of the native side: every operation that can fail returns
// a Result<T>, whose error carries a kind (what callers branch on) and a message
// (the text that reaches the page unchanged, so it must already be the text the
// user may read). Command bodies return it; the command registry turns the error
// into the page's rejected promise.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace shell {

enum class ErrorKind {
  Failed,          // the operation itself failed (file, network, desktop service)
  InvalidArgs,     // the call's arguments do not fit the command
  NotFound,        // no such command, window or database
  NotAllowed,      // refused by the grants or because of the page's origin
  Unsupported,     // granted, but not offered on this platform
  MissingState,    // a command whose state was never set up
  Ended,           // the transaction or select the call names has ended, or was never open
  Busy,            // the database stayed locked by another connection past the wait for it
  InvalidRequest,  // the request was not a JSON object {cmd, args} the shell could read
};

struct Error {
  ErrorKind kind = ErrorKind::Failed;
  std::string message;
};

inline Error fail(std::string message, ErrorKind kind = ErrorKind::Failed) { return Error{kind, std::move(message)}; }

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const T& value() const& { return std::get<0>(state_); }
  T& value() & { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const Error& failure() const { return std::get<1>(state_); }
  const std::string& error() const { return failure().message; }
  ErrorKind kind() const { return failure().kind; }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& failure() const { return error_; }
  const std::string& error() const { return error_.message; }
  ErrorKind kind() const { return error_.kind; }

 private:
  Error error_;
  bool failed_ = false;
};

// Runs a step whose failure must not stop what the caller is doing (hiding a
// window on its way to the tray, a theme switch of a window being torn down).
// The one place where failures are deliberately dropped.
template <class F>
void best_effort(F&& step) noexcept {
  try {
    std::forward<F>(step)();
  } catch (...) {
  }
}

}  // namespace shell
