// What the shell is told about the application it hosts: its identity, the
// internal origin that serves its pages, the windows created at start, the page
// build, the icon and which window may call which facility command. The
// application fills it in once before the shell starts; read-only afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// Everything a window is created with. Sizes and positions are logical pixels.
struct WindowOptions {
  std::string label;
  std::string url = "index.html";  // relative to the internal origin, query allowed
  std::string title;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<double> x, y;
  bool center = false;
  bool resizable = true, closable = true;
  bool visible = true;
  bool decorations = true;
  bool maximized = false, fullscreen = false;
  bool focus = true;         // take the focus when shown the first time
  bool transparent = false;  // RGBA window and web view without background
  bool always_on_top = false;
  bool skip_taskbar = false;  // also off the pager; utility type hint
  // Kept inside the work area of its monitor: its size and place when it is shown,
  // and again when a monitor or the work area changes. The minimum size gives way
  // where the work area is smaller. Off for a window that its page places itself.
  bool fit_work_area = true;
  // Composite the page's layers on the GPU. Off, the page paints straight into
  // the window's backing store: no compositor, tiles or GL surfaces for it. A
  // transparent window needs it on (painted over, old pixels would stay behind).
  bool accelerated = true;
  // The label of a window created earlier whose web process this window's page
  // shares (one engine, one script heap and one set of caches for both). Empty:
  // the engine decides, which on this platform means a process per window.
  std::string share_process_with;
  // Loads its page only once the application says the first window's page has
  // started (App::load_waiting_pages), or after a patience of its own, so a window
  // nobody sees at first does not start its web process and scripts meanwhile.
  bool wait_to_load = false;
};

// One embedded file of the page build: its bytes as one brotli stream.
struct EmbeddedAsset {
  std::string_view key;  // "/index.html", "/assets/…"
  std::span<const std::uint8_t> brotli;
};

struct AssetTable {
  std::span<const EmbeddedAsset> assets;            // sorted by key
  std::span<const std::string_view> script_hashes;  // "'sha256-…'", keys compared without case
  // Inline-script hashes per page key; the page shell has none.
  std::map<std::string, std::vector<std::string>, std::less<>> inline_script_hashes;
};

struct WindowIcon {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

// How the web engine spends memory; the application chooses for its pages.
struct WebEngineOptions {
  // Paint layers on the CPU and hand only the finished tiles to the GPU
  // compositor, which then keeps no painting caches of its own.
  bool cpu_painting = false;
  // Pressure relief of the web and network processes: above the conservative
  // share of the limit a process drops caches, above the strict share it also
  // collects garbage at once; checked every poll interval. It never kills a
  // process. 0 keeps the engine's rule, a share of the machine's memory.
  unsigned memory_limit_mib = 0;
  double conservative_share = 0.33, strict_share = 0.5;
  double poll_interval_s = 30;
};

struct ShellConfig {
  // Reverse-DNS name; names the data, cache and runtime folders.
  std::string identifier;
  // The program's name (X11 WM_CLASS, the automation session's application name).
  std::string name;
  // The name people read (desktop entries, notifications).
  std::string display_name;
  std::string version;  // "major.minor.patch"
  // The internal origin is <scheme>://app; the page bridge is named after it too.
  // Storage is keyed by the origin, so it never changes once released.
  std::string scheme;
  std::vector<WindowOptions> windows;  // created on the first loop turn, in order
  // The policy of HTML pages before the asset hashes are added to script-src.
  std::string content_security_policy;
  AssetTable assets;
  std::optional<WindowIcon> icon;  // every window's icon
  // Facility command wire name ("plugin:sql|select") → the window labels that may call it.
  std::map<std::string, std::vector<std::string>, std::less<>> grants;
  WebEngineOptions web_engine;

  std::string origin() const { return scheme + "://app"; }
};

}  // namespace shell
