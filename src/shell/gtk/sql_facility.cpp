// plugin:sql|load / execute / select / close / begin / commit / rollback over the
// databases of the app data folder.
#include <cstdint>
#include <functional>
#include <memory>

#include "shell/app.h"
#include "shell/commands.h"
#include "shell/facilities.h"
#include "shell/paths.h"
#include "shell/sql_pool.h"

namespace shell {
namespace {

// Outcomes arrive on a connection's thread; replies go out on the main thread.
SqlDone answer_on_main(Invocation& inv, Reply reply) {
  App* app = &inv.app;
  return [app, reply](SqlResult outcome) {
    app->post([reply, outcome = std::move(outcome)]() mutable {
      if (outcome) reply.ok_text(std::move(outcome.value().json));
      else reply.error(outcome.failure());
    });
  };
}

SqlPartStreams::Answer answer_with(Reply reply) {
  return [reply](Result<std::string> answer) {
    if (answer) reply.ok_text(std::move(answer).value());
    else reply.error(answer.failure());
  };
}

// A packed select in parts: its request gets the first part, the page asks for the rest.
SqlDone parts_on_main(Invocation& inv, SqlPartStreams& streams, Reply reply) {
  App* app = &inv.app;
  const std::uint64_t id = streams.open(answer_with(std::move(reply)));
  return [app, streams = &streams, id](SqlResult part) {
    app->post([streams, id, part = std::move(part)]() mutable { streams->deliver(id, std::move(part)); });
  };
}

class SqlFacility final : public Facility {
 public:
  explicit SqlFacility(SqlBounds bounds)
      : bounds_(std::move(bounds)), streams_(SqlPartStreams::kIdle, bounds_.reply_bytes) {}

  std::string_view name() const override { return "sql"; }

  void setup(App& app, CommandRegistry& c) override {
    registry_ = std::make_unique<SqlRegistry>(app_data_dir(app.config().identifier), bounds_);
    SqlRegistry* reg = registry_.get();
    SqlPartStreams* streams = &streams_;
    // Opening a file takes a while (the connections, a check of its schema): on a worker.
    c.add_async<std::string>("plugin:sql|load", {"db"}, [reg](std::string db) { return Json(reg->load(db)); });
    // The pools are let go of on a worker: closing waits for what they interrupted.
    c.add<std::optional<std::string>>("plugin:sql|close", {"db"},
                                      [reg](Invocation& inv, std::optional<std::string> db) {
                                        inv.app.spawn([closing = reg->take(db)] {});
                                        return Json(true);
                                      });
    for (bool rows : {false, true}) {
      c.add_raw(rows ? "plugin:sql|select" : "plugin:sql|execute", [reg, streams, rows](Invocation& inv,
                                                                                        const Json& args, Reply reply) {
        const std::string cmd = rows ? "plugin:sql|select" : "plugin:sql|execute";
        std::shared_ptr<SqlDatabase> db;
        std::string query;
        std::optional<Json> values;
        std::optional<std::uint64_t> tx;
        RowForm form = RowForm::Objects;
        try {
          auto handle = arg<std::string>(cmd, "db", args);
          // The next part of a packed select (the "more" of its last reply).
          if (auto more = rows ? arg<std::optional<std::uint64_t>>(cmd, "more", args) : std::nullopt) {
            reg->get(handle);
            if (!streams->next(*more, answer_with(reply))) {
              reply.error(fail("select " + std::to_string(*more) + " is not open", ErrorKind::Ended));
            }
            return;
          }
          query = arg<std::string>(cmd, "query", args);
          values = arg<std::optional<Json>>(cmd, "values", args);
          tx = arg<std::optional<std::uint64_t>>(cmd, "tx", args);
          if (rows && arg<std::optional<bool>>(cmd, "packed", args).value_or(false)) {
            form = RowForm::PackedParts;
          }
          if (values && !values->is_array()) {
            throw CommandError(invalid_args_text(cmd, "values", "invalid type: expected a sequence"));
          }
          db = reg->get(handle);
        } catch (const CommandError& e) {
          reply.error(e.what());
          return;
        }
        Json bound = values ? std::move(*values) : Json::array();
        auto done = form == RowForm::PackedParts ? parts_on_main(inv, *streams, reply) : answer_on_main(inv, reply);
        if (tx && rows) db->select_in(*tx, std::move(query), std::move(bound), std::move(done), form);
        else if (tx) db->execute_in(*tx, std::move(query), std::move(bound), std::move(done));
        else if (rows) db->select(std::move(query), std::move(bound), std::move(done), form);
        else db->execute(std::move(query), std::move(bound), std::move(done));
      });
    }
    // A transaction holds one connection until it ends; its id goes with every
    // statement of it (the "tx" argument above).
    c.add_raw("plugin:sql|begin", [reg](Invocation& inv, const Json& args, Reply reply) {
      std::shared_ptr<SqlDatabase> db;
      try {
        db = reg->get(arg<std::string>("plugin:sql|begin", "db", args));
      } catch (const CommandError& e) {
        reply.error(e.what());
        return;
      }
      db->begin(answer_on_main(inv, reply));
    });
    for (bool commit : {true, false}) {
      const std::string cmd = commit ? "plugin:sql|commit" : "plugin:sql|rollback";
      c.add_raw(cmd, [reg, commit, cmd](Invocation& inv, const Json& args, Reply reply) {
        std::shared_ptr<SqlDatabase> db;
        std::uint64_t tx;
        try {
          db = reg->get(arg<std::string>(cmd, "db", args));
          tx = arg<std::uint64_t>(cmd, "tx", args);
        } catch (const CommandError& e) {
          reply.error(e.what());
          return;
        }
        db->end(tx, commit, answer_on_main(inv, reply));
      });
    }
  }

  void exit_notice(App&) override {
    if (registry_) registry_->close_all();
  }

 private:
  SqlBounds bounds_;
  std::unique_ptr<SqlRegistry> registry_;
  SqlPartStreams streams_;
};

}  // namespace

std::unique_ptr<Facility> make_sql_facility(SqlBounds bounds) { return std::make_unique<SqlFacility>(bounds); }

}  // namespace shell
