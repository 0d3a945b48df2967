// Inside the SQL facility, below the pool: connections with their set-up and
// authorizer, statements run to their end, and rows written straight to JSON text
// (see RowForm). Only the sql_*.cpp files include this.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "shell/sql_pool.h"

namespace shell::sql_rows {

struct ConnectionCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

struct SqlFailure : std::runtime_error {
  explicit SqlFailure(const std::string& text, ErrorKind kind = ErrorKind::Failed)
      : std::runtime_error(text), kind(kind) {}
  ErrorKind kind;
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

// A connection to `file` with the pool's settings, the length limit `max_length`
// (SqlBounds) and the pages' authorizer; throws SqlFailure.
Connection open_connection(const std::filesystem::path& file, int max_length);

// Drops every trigger and view of the database (the pages make none; see sql_pool.cpp).
void drop_triggers_and_views(sqlite3* db);

// Whether the first statement of `query` writes.
bool writes(sqlite3* db, const std::string& query);

// Runs every statement of `query` to its end, each within `bounds`; a select in parts
// (RowForm::PackedParts) hands every part but the last to `emit_part`.
SqlOutcome run(sqlite3* db, const std::string& query, const Json& values, std::optional<RowForm> rows,
               const SqlBounds& bounds, const std::function<void(SqlOutcome)>& emit_part = {});

}  // namespace shell::sql_rows
