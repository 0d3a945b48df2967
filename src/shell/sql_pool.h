// SQLite databases of the app data folder: each database is a small pool of
// connections, every connection living on a thread of its own. Each connection has
// foreign keys on, WAL, a busy timeout, and neither ATTACH nor extension loading.
//
// Transactions are connection-scoped: `begin` takes one connection out of the pool
// for as long as the transaction lasts, so the statements sent with its id run there
// in order and nothing else does. A transaction whose page stops talking (reloaded,
// crashed) is rolled back after kTransactionIdleMs, so it cannot hold the write lock
// for ever.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell/json.h"

namespace shell {

// The file name inside "sqlite:<name>", or a CommandError when the text is anything
// but "sqlite:" followed by a bare file name.
std::string sqlite_file_name(const std::string& connection);

// How a select hands its rows to the page.
//  Objects: [{"name": value, ...}, ...], every row keyed by its column names.
//  Packed:  [[n, name_1 … name_n, values of row 1 …, values of row 2 …, …], …], one
//           block per statement that yields rows (a multi-statement query may change
//           columns between statements); an empty result is [].
// Packed exists for large results: the names go once instead of once per row, which
// makes the text a third as long, and every stage after the facility (the string
// handed to the web process, JSON.parse in the page) costs in proportion to its length.
enum class RowForm { Objects, Packed };

struct SqlOutcome {
  bool ok = true;
  std::string json;   // execute: [rowsAffected, lastInsertId]; select: the rows, as JSON text (see RowForm)
  std::string error;  // SQLite's own text
  Json value() const { return Json::parse(json); }
};

class SqlDatabase {
 public:
  static constexpr unsigned kConnections = 4;
  static constexpr int kBusyTimeoutMs = 5000;
  static constexpr int kTransactionIdleMs = 10000;

  // Opens the first connection at once, so that a bad file fails the load.
  explicit SqlDatabase(std::filesystem::path file, unsigned connections = kConnections,
                       int transaction_idle_ms = kTransactionIdleMs);
  ~SqlDatabase();  // finishes queued statements, closes every connection
  SqlDatabase(const SqlDatabase&) = delete;
  SqlDatabase& operator=(const SqlDatabase&) = delete;

  // Runs every statement of `query` to its end on a free connection, then calls
  // `done` on that connection's thread.
  void execute(std::string query, Json values, std::function<void(SqlOutcome)> done);
  void select(std::string query, Json values, std::function<void(SqlOutcome)> done, RowForm form = RowForm::Objects);

  // The same, waiting for the outcome (tests, benchmarks).
  SqlOutcome execute_now(const std::string& query, const Json& values = Json::array());
  SqlOutcome select_now(const std::string& query, const Json& values = Json::array(), RowForm form = RowForm::Objects);

  // BEGIN IMMEDIATE on a connection of its own; the outcome's json is the
  // transaction's id (a number) or the error of the BEGIN.
  void begin(std::function<void(SqlOutcome)> done);
  // A statement inside the transaction `tx`; fails at once when it is not open.
  void execute_in(std::uint64_t tx, std::string query, Json values, std::function<void(SqlOutcome)> done);
  void select_in(std::uint64_t tx, std::string query, Json values, std::function<void(SqlOutcome)> done,
                 RowForm form = RowForm::Objects);
  // COMMIT (a failed COMMIT is rolled back) or ROLLBACK; the connection then
  // returns to the pool and the id is no longer open.
  void end(std::uint64_t tx, bool commit, std::function<void(SqlOutcome)> done);

  const std::filesystem::path& file() const { return file_; }

 private:
  struct Impl;
  std::filesystem::path file_;
  std::unique_ptr<Impl> impl_;
};

// The databases loaded by the pages, keyed by their connection text.
class SqlRegistry {
 public:
  explicit SqlRegistry(std::filesystem::path folder) : folder_(std::move(folder)) {}
  // Opens (or creates) the database; returns the connection text used as handle.
  std::string load(const std::string& connection);
  std::shared_ptr<SqlDatabase> get(const std::string& handle) const;  // CommandError when not loaded
  bool close(const std::optional<std::string>& handle);
  void close_all();

 private:
  std::filesystem::path folder_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<SqlDatabase>> open_;
};

}  // namespace shell
