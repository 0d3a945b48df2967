// The program's compiled-in configuration: what the window shell is told
// (identity, origin, main window, policy, page assets, icon, grants) and the
// application's own settings (updates). Built once at start by
// make_generated_context on a thread of its own; read-only afterwards.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/config.h"

namespace brisklist {

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // minisign public key, base64 of the key file's text
};

struct AppContext {
  shell::ShellConfig shell;
  UpdaterSettings updater;
};

// The generated asset table of the page build (asset_table.cpp, written at build time).
shell::AssetTable embedded_assets();

// The granted facility command names, alphabetical per facility.
std::span<const std::string_view> granted_commands();

// Assembles the whole configuration; takes the asset descriptor by value.
AppContext make_generated_context(shell::AssetTable assets);

// A 32 x 32 RGBA picture of an apple, the windows' and tray's icon.
shell::WindowIcon make_default_icon();

}  // namespace brisklist
