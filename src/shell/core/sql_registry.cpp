// The databases the pages have loaded, by their "sqlite:<name>" text, each a file
// in the app data folder.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>

#include "shell/error.h"
#include "shell/paths.h"
#include "shell/sql_pool.h"

namespace shell {

std::string sqlite_file_name(const std::string& connection) {
  constexpr std::string_view prefix = "sqlite:";
  auto refuse = [&] {
    return CommandError("invalid database \"" + connection +
                        "\": only sqlite:<file name> inside the app data folder can be loaded");
  };
  if (connection.compare(0, prefix.size(), prefix) != 0) throw refuse();
  std::string name = connection.substr(prefix.size());
  if (name.empty() || name == "." || name == ".." || name.front() == ':') throw refuse();
  for (char c : name) {
    if (c == '/' || c == '\\' || c == '\0' || c == '?' || c == '#') throw refuse();
  }
  return name;
}

std::string SqlRegistry::load(const std::string& connection) {
  std::string name = sqlite_file_name(connection);
  // One load at a time, under a lock of its own: opening a file (and dropping what
  // it holds that it should not) takes a while, during which `get` must not wait.
  std::lock_guard loading(load_mutex_);
  {
    std::lock_guard lock(mutex_);
    if (open_.count(connection)) return connection;
    if (open_.size() >= kMaxDatabases) {
      throw CommandError("too many databases loaded: at most " + std::to_string(kMaxDatabases) + " at once");
    }
  }
  try {
    ensure_writable_dir(folder_);
  } catch (const std::exception& e) {
    throw CommandError(e.what());
  }
  auto db = std::make_shared<SqlDatabase>(folder_ / name, SqlDatabase::kConnections, SqlDatabase::kTransactionIdleMs,
                                          bounds_);
  std::lock_guard lock(mutex_);
  open_.emplace(connection, std::move(db));
  return connection;
}

std::shared_ptr<SqlDatabase> SqlRegistry::get(const std::string& handle) const {
  std::lock_guard lock(mutex_);
  auto it = open_.find(handle);
  if (it == open_.end()) throw CommandError("database " + handle + " not loaded");
  return it->second;
}

std::vector<std::shared_ptr<SqlDatabase>> SqlRegistry::take(const std::optional<std::string>& handle) {
  std::vector<std::shared_ptr<SqlDatabase>> taken;
  {
    std::lock_guard lock(mutex_);
    for (auto it = open_.begin(); it != open_.end();) {
      if (handle && it->first != *handle) {
        ++it;
        continue;
      }
      taken.push_back(std::move(it->second));
      it = open_.erase(it);
    }
  }
  for (auto& db : taken) db->begin_closing();
  return taken;
}

void SqlRegistry::close_all(std::chrono::milliseconds patience) {
  // Side by side: every queue first, then every interrupted statement.
  auto closing = take(std::nullopt);
  const auto done_by = [&](std::chrono::steady_clock::time_point deadline) {
    bool all = true;
    for (auto& db : closing) all = db->closed_by(deadline) && all;
    return all;
  };
  if (done_by(std::chrono::steady_clock::now() + patience)) return;
  for (auto& db : closing) db->stop();
  if (done_by(std::chrono::steady_clock::now() + SqlDatabase::kInterruptPatience)) return;
  for (auto& db : closing) {
    if (!db->closed_by(std::chrono::steady_clock::now())) db->finish(false);
  }
}

}  // namespace shell
