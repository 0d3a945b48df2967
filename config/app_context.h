// The program's compiled-in configuration: identity, main window, security policy,
// updater settings, page assets and the pages' command grants. Built once at start
// by make_generated_context on a thread of its own; read-only afterwards.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brisklist {

struct WindowDefinition {
  std::string label;
  bool create = true;            // created when the program starts
  std::string url = "index.html";  // relative to the internal origin
  std::string title;
  double width = 800, height = 600;  // logical pixels
  std::optional<double> min_width, min_height;
  std::optional<double> max_width, max_height;
  bool center = false;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool visible = true;
  bool decorations = true;
  bool shadow = true;
  bool fullscreen = false, maximized = false;
  bool focus = true;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;
  std::string windows_install_mode;
};

struct SemanticVersion {
  unsigned major = 0, minor = 0, patch = 0;
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string description;
  std::string authors;
};

struct AppConfiguration {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowDefinition> windows;
  // The policy before the asset hashes are added to script-src.
  std::string content_security_policy;
  std::string frontend_dist;
  std::string dev_url;
  std::vector<std::string> bundle_icons;
  UpdaterSettings updater;
};

// One embedded file of the page build: its bytes as one brotli stream.
struct EmbeddedAsset {
  std::string_view key;  // "/index.html", "/assets/…"
  std::span<const std::uint8_t> brotli;
};

struct AssetTable {
  std::span<const EmbeddedAsset> assets;       // sorted by key
  std::span<const std::string_view> script_hashes;  // "'sha256-…'", keys compared without case
  // Inline-script hashes per page key; the page shell has none.
  std::map<std::string, std::vector<std::string>, std::less<>> inline_script_hashes;
};

// A facility command the pages may call, with the window labels allowed to call it.
struct CommandGrant {
  std::string command;  // wire name, "plugin:sql|select"
  std::vector<std::string> windows;  // "drawer", "main"
  bool local_only = true;  // only pages served from the internal origin
};

// The shell's own catalogue of facility permissions (facility → default-set commands).
struct PermissionCatalogue {
  std::map<std::string, std::vector<std::string>, std::less<>> default_sets;
};

struct WindowIcon {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

struct AppContext {
  AppConfiguration config;
  AssetTable assets;
  std::optional<WindowIcon> default_icon;
  PackageInfo package;
  PermissionCatalogue catalogue;
  std::map<std::string, CommandGrant, std::less<>> grants;  // keyed by wire name
};

// The generated asset table of the page build (asset_table.cpp, written at build time).
AssetTable embedded_assets();

// The 135 granted facility command names, alphabetical per facility.
std::span<const std::string_view> granted_commands();

// Assembles the whole configuration; takes the asset descriptor by value.
AppContext make_generated_context(AssetTable assets);

// A 32 x 32 RGBA picture of an apple, the windows' and tray's icon.
WindowIcon make_default_icon();

}  // namespace brisklist
