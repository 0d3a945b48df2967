// The per-user folders, named after the application identifier.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace shell {

// $XDG_DATA_HOME/<identifier> (database, window state, snapshots).
std::filesystem::path app_data_dir(const std::string& identifier);
// The web view's storage (localStorage, IndexedDB): kept across runs.
std::filesystem::path web_data_dir(const std::string& identifier);
std::filesystem::path web_cache_dir(const std::string& identifier);
// Where the single-instance socket may live, best first; the single-instance
// facility takes the first it can make its own (a folder only this user can enter).
// With XDG_RUNTIME_DIR: $XDG_RUNTIME_DIR/<identifier> alone. Without it: a folder in
// the user's own cache folder, named for this host as well (a home may be shared
// between machines, and a socket reaches only its own), then, for a home that
// cannot be written, <tmp>/<identifier>-<uid>, which another user may have taken
// first.
std::vector<std::filesystem::path> runtime_dirs(const std::string& identifier);

// Creates `dir` and its parents (mode 0700 for the ones created); throws std::runtime_error
// with the system's message and " (os error N)".
void ensure_dir(const std::filesystem::path& dir);
// ensure_dir, and fails the same way when files cannot be made in `dir` (a read-only mount).
void ensure_writable_dir(const std::filesystem::path& dir);

}  // namespace shell
