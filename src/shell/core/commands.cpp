#include "shell/commands.h"

#include <glib.h>

#include "shell/app.h"
#include "shell/main_loop.h"

namespace shell {

Reply::Reply(Sink sink) : sink_(std::make_unique<Holder>(std::move(sink)).release(), &Reply::release) {}

Reply::Holder::~Holder() {
  // Nobody answered: reject rather than leave the page's promise pending forever.
  if (!done && sink) sink(fail("the command ended without an answer"));
}

// A worker's task often holds the last copy: it posted the answer to the main loop,
// which may run it before the worker lets go of its task. Let go there, the holder
// would reject or free the page's reply object on the worker, beside the main thread
// using the same engine (a crash in the engine under load). Acquiring the main
// context tells the two cases apart: it succeeds on the thread that runs the loop,
// and anywhere while no loop runs (tests, the end of the program once the loop left).
void Reply::release(Holder* raw) {
  std::unique_ptr<Holder> holder(raw);
  GMainContext* main = g_main_context_default();
  if (g_main_context_acquire(main)) {
    holder.reset();
    g_main_context_release(main);
    return;
  }
  post_to_main_loop([held = std::shared_ptr<Holder>(std::move(holder))] {});
}

void Reply::ok(const Json& value) const {
  if (!sink_ || sink_->done) return;
  sink_->done = true;
  sink_->sink(json_text(value));
}

void Reply::ok_text(std::string json) const {
  if (!sink_ || sink_->done) return;
  sink_->done = true;
  sink_->sink(std::move(json));
}

void Reply::error(const std::string& text) const { error(fail(text)); }

void Reply::error(Error error) const {
  if (!sink_ || sink_->done) return;
  sink_->done = true;
  sink_->sink(std::move(error));
}

void Reply::answer(const Result<Json>& result) const {
  if (result) ok(result.value());
  else error(result.failure());
}

void CommandRegistry::add_raw(std::string name, Handler handler) { handlers_[std::move(name)] = std::move(handler); }

bool CommandRegistry::contains(std::string_view name) const { return handlers_.find(name) != handlers_.end(); }

bool CommandRegistry::dispatch(Invocation& inv, std::string_view name, const Json& args, Reply reply) const {
  auto it = handlers_.find(name);
  if (it == handlers_.end()) return false;
  try {
    it->second(inv, args, reply);
  } catch (const std::exception& e) {
    reply.error(e.what());
  }
  return true;
}

StateRegistry& CommandRegistry::state_of(App& app) { return app.state(); }

void CommandRegistry::run_on_worker(App& app, WorkLane lane, std::function<Result<std::string>()> work, Reply reply) {
  App* target = &app;
  app.spawn_on(lane, [target, work = std::move(work), reply = std::move(reply)]() mutable {
    Result<std::string> result = fail("the command failed");
    try {
      result = work();
    } catch (const CommandError& e) {
      result = e.error();
    } catch (const std::exception& e) {
      result = fail(e.what());
    } catch (...) {
      // Still answered from the main thread: a reply dropped here would settle the
      // page's call from this worker, outside the main thread.
    }
    // The main thread gets the answer written: it only hands the text to the page.
    target->post([reply = std::move(reply), result = std::move(result)]() mutable {
      if (result) reply.ok_text(std::move(result).value());
      else reply.error(result.failure());
    });
  });
}

}  // namespace shell
