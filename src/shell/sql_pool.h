// SQLite databases of the app data folder: each database is a small pool of
// connections, every connection living on a thread of its own. Each connection has
// foreign keys on, WAL, a busy timeout, and neither ATTACH nor extension loading.
#pragma once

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

struct SqlOutcome {
  bool ok = true;
  std::string json;   // execute: [rowsAffected, lastInsertId]; select: the rows, as JSON text
  std::string error;  // SQLite's own text
  Json value() const { return Json::parse(json); }
};

class SqlDatabase {
 public:
  static constexpr unsigned kConnections = 4;
  static constexpr int kBusyTimeoutMs = 5000;

  // Opens the first connection at once, so that a bad file fails the load.
  explicit SqlDatabase(std::filesystem::path file, unsigned connections = kConnections);
  ~SqlDatabase();  // finishes queued statements, closes every connection
  SqlDatabase(const SqlDatabase&) = delete;
  SqlDatabase& operator=(const SqlDatabase&) = delete;

  // Runs every statement of `query` to its end on a free connection, then calls
  // `done` on that connection's thread.
  void execute(std::string query, Json values, std::function<void(SqlOutcome)> done);
  void select(std::string query, Json values, std::function<void(SqlOutcome)> done);

  // The same, waiting for the outcome (tests, benchmarks).
  SqlOutcome execute_now(const std::string& query, const Json& values = Json::array());
  SqlOutcome select_now(const std::string& query, const Json& values = Json::array());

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
