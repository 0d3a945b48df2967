// Named commands the pages invoke: a name and one JSON object in, a JSON value or
// an error text out. One registry holds the application's own commands (no prefix),
// another the facilities' commands ("plugin:<facility>|<command>").
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "shell/args.h"
#include "shell/error.h"
#include "shell/json.h"

namespace shell {

class App;

// Where a request came from.
struct Invocation {
  App& app;
  std::string label;  // the calling window's label
};

// Answers one request exactly once, on the main thread. A reply dropped without an
// answer rejects the page's call, so no promise is left hanging.
class Reply {
 public:
  using Sink = std::function<void(bool ok, std::string text)>;  // text: JSON (ok) or error text
  Reply() = default;
  explicit Reply(Sink sink) : sink_(std::make_shared<Holder>(std::move(sink))) {}
  void ok(const Json& value) const;
  // An answer that is already JSON text (large results skip building JSON values).
  void ok_text(std::string json) const;
  void error(const std::string& text) const;
  bool answered() const { return !sink_ || sink_->done; }

 private:
  struct Holder {
    explicit Holder(Sink s) : sink(std::move(s)) {}
    ~Holder();
    Sink sink;
    bool done = false;
  };
  std::shared_ptr<Holder> sink_;
};

// Argument keys of a typed command, in the order they are read.
template <std::size_t N>
using Keys = std::array<std::string_view, N>;

class CommandRegistry {
 public:
  // The raw form: the handler answers through `reply`, now or later (on the main thread).
  using Handler = std::function<void(Invocation&, const Json& args, Reply reply)>;

  void add_raw(std::string name, Handler handler);

  // A command run inline on the main thread. Every argument is read (in key order)
  // before `body` runs; `body(Invocation&, A...)` returns the JSON result or throws
  // CommandError.
  template <class... A, class F>
  void add(std::string name, Keys<sizeof...(A)> keys, F body) {
    std::string cmd = name;
    add_raw(std::move(name), [cmd, keys, body = std::move(body)](Invocation& inv, const Json& args, Reply reply) {
      Json result;
      try {
        auto values = read_args<A...>(cmd, keys, args, std::index_sequence_for<A...>{});
        result = std::apply([&](auto&&... v) { return Json(body(inv, std::move(v)...)); }, std::move(values));
      } catch (const CommandError& e) {
        reply.error(e.what());
        return;
      }
      reply.ok(result);
    });
  }

  // A command whose body runs on the worker pool: arguments are read on the main
  // thread first; `body(A...)` must not touch any window; its result or CommandError
  // is answered back on the main thread.
  template <class... A, class F>
  void add_async(std::string name, Keys<sizeof...(A)> keys, F body) {
    std::string cmd = name;
    add_raw(std::move(name), [cmd, keys, body = std::move(body)](Invocation& inv, const Json& args, Reply reply) {
      std::tuple<A...> values;
      try {
        values = read_args<A...>(cmd, keys, args, std::index_sequence_for<A...>{});
      } catch (const CommandError& e) {
        reply.error(e.what());
        return;
      }
      run_on_worker(inv.app, [body, values = std::move(values)]() mutable -> Json {
        return std::apply([&](auto&&... v) { return Json(body(std::move(v)...)); }, std::move(values));
      }, std::move(reply));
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
  static void run_on_worker(App& app, std::function<Json()> work, Reply reply);

  std::map<std::string, Handler, std::less<>> handlers_;
};

}  // namespace shell
