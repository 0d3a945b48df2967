// The per-user folders, named after the application identifier.
#pragma once

#include <filesystem>
#include <string>

namespace shell {

// $XDG_DATA_HOME/<identifier> (database, window state, snapshots).
std::filesystem::path app_data_dir(const std::string& identifier);
// The web view's storage (localStorage, IndexedDB): kept across runs.
std::filesystem::path web_data_dir(const std::string& identifier);
std::filesystem::path web_cache_dir(const std::string& identifier);
// A folder only this user can enter, for the single-instance socket.
std::filesystem::path runtime_dir(const std::string& identifier);

// Creates `dir` and its parents (mode 0700 for the ones created); throws std::runtime_error.
void ensure_dir(const std::filesystem::path& dir);

}  // namespace shell
