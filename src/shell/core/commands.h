// Named commands the pages invoke: a name and one JSON object in, a JSON value or
// an error text out. One registry holds the application's own commands (no prefix),
// another the facilities' commands ("plugin:<facility>|<command>").
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "shell/args.h"
#include "shell/error.h"
#include "shell/json.h"
#include "shell/json_text.h"
#include "shell/page_scoped.h"
#include "shell/result.h"

namespace shell {

class App;
class StateRegistry;

// Where asynchronous work runs. Transfers is for work that waits on a peer that may
// be slow for minutes (a network transfer): it has a few threads of its own, so that
// such waits never take every thread of the shared pool from the other commands.
enum class WorkLane { Shared, Transfers };

// Where a request came from.
struct Invocation {
  App& app;
  std::string label;       // the calling window's label
  std::uint64_t load = 0;  // which of that window's page loads called (PageKey)
};

// Answers one request exactly once, on the main thread. A reply dropped without an
// answer rejects the page's call, so no promise is left hanging.
//
// Copies of a Reply travel with work to worker threads. Whichever copy goes last, the
// sink (and whatever it holds: the page's reply object and the engine's script values,
// which belong to the main thread) is let go on the main thread; see release().
class Reply {
 public:
  // The answer: JSON text, or the error (its kind, and the message the page reads).
  using Sink = std::function<void(Result<std::string>)>;
  Reply() = default;
  explicit Reply(Sink sink);
  void ok(const Json& value) const;
  // An answer that is already JSON text (large results skip building JSON values).
  void ok_text(std::string json) const;
  void error(const std::string& text) const;  // ErrorKind::Failed
  void error(Error error) const;
  // The value, or the error.
  void answer(const Result<Json>& result) const;
  bool answered() const { return !sink_ || sink_->done; }

 private:
  struct Holder {
    explicit Holder(Sink s) : sink(std::move(s)) {}
    ~Holder();
    Sink sink;
    bool done = false;
  };
  // The deleter of the last copy's holder: on the thread that runs the main loop (or
  // where no loop runs at all, as in a command-line tool), else handed to the loop.
  static void release(Holder* holder);
  std::shared_ptr<Holder> sink_;
};

// Argument keys of a typed command, in the order they are read.
template <std::size_t N>
using Keys = std::array<std::string_view, N>;

namespace detail {
template <class R>
struct is_result : std::false_type {};
template <class T>
struct is_result<Result<T>> : std::true_type {};

// A body's return value as the page's answer: a plain value is the answer, a
// Result answers its value (null for Result<void>) or its error.
template <class R>
Result<Json> to_answer(R&& returned) {
  using Plain = std::decay_t<R>;
  if constexpr (is_result<Plain>::value) {
    if (!returned) return returned.failure();
    if constexpr (std::is_same_v<Plain, Result<void>>) return Json(nullptr);
    else return Json(std::move(returned).value());
  } else {
    return Json(std::forward<R>(returned));
  }
}

// The same as reply text, written on the thread that calls it. A body may return
// its answer already written (JsonText, or a Result of one): passed on as it is.
template <class R>
Result<std::string> to_reply_text(R&& returned) {
  using Plain = std::decay_t<R>;
  if constexpr (std::is_same_v<Plain, JsonText>) {
    return std::forward<R>(returned).text;
  } else if constexpr (std::is_same_v<Plain, Result<JsonText>>) {
    if (!returned) return returned.failure();
    return std::move(returned.value().text);
  } else {
    Result<Json> answer = to_answer(std::forward<R>(returned));
    if (!answer) return answer.failure();
    return json_text(answer.value());
  }
}
}  // namespace detail

class CommandRegistry {
 public:
  // The raw form: the handler answers through `reply`, now or later (on the main thread).
  using Handler = std::function<void(Invocation&, const Json& args, Reply reply)>;

  void add_raw(std::string name, Handler handler);

  // A command run inline on the main thread. Every argument is read (in key order)
  // before `body` runs; `body(Invocation&, A...)` returns its answer: a JSON-convertible
  // value, or a Result of one.
  template <class... A, class F>
  void add(std::string name, Keys<sizeof...(A)> keys, F body) {
    std::string cmd = name;
    add_raw(std::move(name), [cmd, keys, body = std::move(body)](Invocation& inv, const Json& args, Reply reply) {
      Result<Json> result = Json();
      try {
        auto values = read_args<A...>(cmd, keys, args, std::index_sequence_for<A...>{});
        result =
            std::apply([&](auto&&... v) { return detail::to_answer(body(inv, std::move(v)...)); }, std::move(values));
      } catch (const CommandError& e) {
        result = e.error();
      }
      reply.answer(result);
    });
  }

  // A command whose body runs on the worker pool (or another lane's threads):
  // arguments are read on the main thread first; `body(A...)` must not touch any
  // window; its answer (as for add, or JsonText) is written as reply text on the
  // worker too, and only that text goes back to the page from the main thread,
  // however large the answer.
  template <class... A, class F>
  void add_async(std::string name, Keys<sizeof...(A)> keys, F body, WorkLane lane = WorkLane::Shared) {
    std::string cmd = name;
    add_raw(std::move(name), [cmd, keys, lane, body = std::move(body)](Invocation& inv, const Json& args, Reply reply) {
      std::tuple<A...> values;
      try {
        values = read_args<A...>(cmd, keys, args, std::index_sequence_for<A...>{});
      } catch (const CommandError& e) {
        reply.error(e.what());
        return;
      }
      run_on_worker(
          inv.app, lane,
          [body, values = std::move(values)]() mutable -> Result<std::string> {
            return std::apply([&](auto&&... v) { return detail::to_reply_text(body(std::move(v)...)); },
                              std::move(values));
          },
          std::move(reply));
    });
  }

  // As add_async, for a command that keeps something for the calling page between
  // its calls (see PageScoped): `body(StateRegistry&, const PageKey&, A...)` learns
  // which page called, and finds the application state there (thread-safe; nothing
  // else of the application is for a worker).
  template <class... A, class F>
  void add_async_for_page(std::string name, Keys<sizeof...(A)> keys, F body, WorkLane lane = WorkLane::Shared) {
    std::string cmd = name;
    add_raw(std::move(name), [cmd, keys, lane, body = std::move(body)](Invocation& inv, const Json& args, Reply reply) {
      std::tuple<A...> values;
      try {
        values = read_args<A...>(cmd, keys, args, std::index_sequence_for<A...>{});
      } catch (const CommandError& e) {
        reply.error(e.what());
        return;
      }
      StateRegistry* state = &state_of(inv.app);
      run_on_worker(
          inv.app, lane,
          [body, state, page = PageKey{inv.label, inv.load},
           values = std::move(values)]() mutable -> Result<std::string> {
            return std::apply([&](auto&&... v) { return detail::to_reply_text(body(*state, page, std::move(v)...)); },
                              std::move(values));
          },
          std::move(reply));
    });
  }

  // Runs the named command; false when no such command exists (nothing answered).
  bool dispatch(Invocation& inv, std::string_view name, const Json& args, Reply reply) const;
  bool contains(std::string_view name) const;

 private:
  template <class... A, std::size_t... I>
  static std::tuple<A...> read_args(const std::string& cmd, const Keys<sizeof...(A)>& keys, const Json& args,
                                    std::index_sequence<I...>) {
    // Braced initialisation reads the arguments left to right.
    return std::tuple<A...>{arg<A>(cmd, keys[I], args)...};
  }
  static void run_on_worker(App& app, WorkLane lane, std::function<Result<std::string>()> work, Reply reply);
  static StateRegistry& state_of(App& app);

  std::map<std::string, Handler, std::less<>> handlers_;
};

}  // namespace shell
