// Inside the SQL facility, below the pool: connections with their set-up and
// authorizer, statements run to their end, and rows written straight to JSON text
// (see RowForm). Only the sql_*.cpp files include this.
#pragma once

#include <sqlite3.h>

#include <time.h>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "shell/sql_pool.h"

namespace shell::sql_rows {

struct SqlFailure : std::runtime_error {
  explicit SqlFailure(const std::string& text, ErrorKind kind = ErrorKind::Failed)
      : std::runtime_error(text), kind(kind) {}
  ErrorKind kind;
};

// The statements that may change the schema (SqlBounds::schema_statements), each as
// statement_key gives it.
struct SchemaRules {
  std::set<std::string, std::less<>> statements;
  bool admits(std::string_view statement) const;
};

// A statement's text as the schema rules compare it: without the white space around
// it and without its closing semicolon; nothing inside it changes.
std::string_view statement_key(std::string_view statement);

// What one connection's authorizer knows and notes (see sql_pool.cpp).
struct Admission {
  std::shared_ptr<const SchemaRules> schema;  // null: the schema is not restricted
  bool own = false;                           // the pool's own statements: everything passes
  bool preparing = false;                     // a page's statement is being prepared
  bool changes_schema = false;                // noted while preparing
  bool controls_transaction = false;          // noted while preparing
};

// Where the watchdog finds a statement that has run past its budget (sql_workers.cpp):
// the thread's CPU clock and the statement's deadline on it, 0 between statements.
// Changed and read under `mutex`, so that an interrupt meant for one statement never
// reaches the next.
struct Watch {
  std::mutex mutex;
  clockid_t clock{};
  std::int64_t deadline_ns = 0;
  // Set when the pool closes: the statements left of a query are not started.
  std::atomic<bool> closing{false};
};

// The built-in functions whose work grows with the product of two arguments'
// lengths, run on a private connection of their own (see sql_pool.cpp).
struct BoundedFunctions;

// The text of the answers being made on a database's connections at once, in bytes:
// they share the cap of one answer (SqlBounds::reply_bytes), so that selects run side
// by side cannot hold the cap several times over.
using AnswerBytes = std::shared_ptr<std::atomic<std::size_t>>;

struct DatabaseCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

class Connection {
 public:
  Connection();
  Connection(sqlite3* db, std::unique_ptr<Admission> admission, std::unique_ptr<BoundedFunctions> functions,
             AnswerBytes answers);
  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  ~Connection();
  sqlite3* get() const { return db_.get(); }
  Admission& admission() { return *admission_; }
  Watch& watch() { return *watch_; }
  std::atomic<std::size_t>& answers() { return *answers_; }

 private:
  // Declared before the handle: they outlive it, as the handle's callbacks use them.
  std::unique_ptr<Admission> admission_;
  std::unique_ptr<BoundedFunctions> functions_;
  std::unique_ptr<Watch> watch_;
  AnswerBytes answers_;
  std::unique_ptr<sqlite3, DatabaseCloser> db_;
};

// What one run of statements made: the rows (or effect) as JSON text, or SQLite's
// text with its kind.
struct SqlOutcome {
  bool ok = true;
  std::string json;
  std::string error;
  ErrorKind error_kind = ErrorKind::Failed;
  bool more = false;
};

// The outcome as the pool answers it.
SqlResult answer_of(SqlOutcome outcome);

// A connection to `file` with the pool's settings, the bounds (SqlBounds) and the
// pages' authorizer; throws SqlFailure.
Connection open_connection(const std::filesystem::path& file, const SqlBounds& bounds,
                           std::shared_ptr<const SchemaRules> schema, AnswerBytes answers);

// The schema rules of `bounds`, or null when it names no statements.
std::shared_ptr<const SchemaRules> schema_rules(const SqlBounds& bounds);

// Drops every trigger and view of the database (the pages make none; see
// sql_pool.cpp) and, under schema rules, every table, column and index that the
// rules' statements do not make.
void drop_foreign_schema(Connection& db, const SqlBounds& bounds);

// Whether the first statement of `query` writes.
bool writes(sqlite3* db, const std::string& query);

// Runs every statement of `query` to its end, each within `bounds`; a select in parts
// (RowForm::PackedParts) hands every part but the last to `emit_part`.
SqlOutcome run(Connection& db, const std::string& query, const Json& values, std::optional<RowForm> rows,
               const SqlBounds& bounds, const std::function<void(SqlOutcome)>& emit_part = {});

// One of the pool's own statements (BEGIN IMMEDIATE, COMMIT, ROLLBACK), which the
// authorizer lets through where it refuses a page's.
SqlOutcome run_own(Connection& db, const char* statement, const SqlBounds& bounds);

}  // namespace shell::sql_rows
