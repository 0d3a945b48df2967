// The databases the pages have loaded, by their "sqlite:<name>" text, each a file
// in the app data folder.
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
  std::lock_guard lock(mutex_);
  if (!open_.count(connection)) {
    try {
      ensure_writable_dir(folder_);
    } catch (const std::exception& e) {
      throw CommandError(e.what());
    }
    open_[connection] = std::make_shared<SqlDatabase>(folder_ / name, SqlDatabase::kConnections,
                                                      SqlDatabase::kTransactionIdleMs, bounds_);
  }
  return connection;
}

std::shared_ptr<SqlDatabase> SqlRegistry::get(const std::string& handle) const {
  std::lock_guard lock(mutex_);
  auto it = open_.find(handle);
  if (it == open_.end()) throw CommandError("database " + handle + " not loaded");
  return it->second;
}

bool SqlRegistry::close(const std::optional<std::string>& handle) {
  std::map<std::string, std::shared_ptr<SqlDatabase>> closing;
  {
    std::lock_guard lock(mutex_);
    if (!handle) {
      closing.swap(open_);
    } else if (auto it = open_.find(*handle); it != open_.end()) {
      closing.emplace(it->first, std::move(it->second));
      open_.erase(it);
    }
  }
  return true;  // the pools close here, after their queued statements
}

void SqlRegistry::close_all() { close(std::nullopt); }

}  // namespace shell
