#include "config/app_context.h"

namespace brisklist {
namespace {

// Only pages of our two windows call facility commands.
const std::vector<std::string> kGrantedWindows = {"drawer", "main"};

shell::WindowOptions main_window() {
  shell::WindowOptions w;
  w.label = "main";
  w.url = "index.html";
  w.title = "素笺 · 待办";
  w.width = 1200;
  w.height = 800;
  w.min_width = 460;
  w.min_height = 600;
  w.center = true;
  w.visible = false;
  w.decorations = false;
  // An opaque page of text: painted straight into the window it looks the same,
  // and the shared web process keeps no tiles or GL surfaces for it. Measured
  // with both windows settled, the tree counted as if it shared its pages with
  // no other program: 497 MiB composited, 378 MiB without. (The quick panel's
  // transparent window stays composited: painted over, its old pixels stayed.)
  w.accelerated = false;
  return w;
}

// Two small pages of a local app: the quick panel's few layers paint well on the
// CPU, and the caches an engine keeps for browsing the web only cost memory here.
// Measured as above: CPU painting 378 → 317 MiB (the GPU painter's surfaces and
// caches go); the early relief 317 → 314 MiB (it returns freed heap at once, and
// bounds what large lists and images leave behind) for about 0.1% of a core while
// idle (40 ms of CPU every 40 s, against 25 ms without). Both windows in one web
// process (the quick panel's own setting): 525 → 497 MiB. Features the pages do
// not use (WebGL, media, WebRTC, canvas acceleration, page cache) turned off
// measured nothing, so they keep the engine's defaults.
shell::WebEngineOptions web_engine() {
  shell::WebEngineOptions e;
  e.cpu_painting = true;
  e.memory_limit_mib = 100;
  e.poll_interval_s = 10;
  return e;
}

}  // namespace

AppContext make_generated_context(shell::AssetTable assets) {
  AppContext ctx;
  shell::ShellConfig& cfg = ctx.shell;
  cfg.identifier = "com.brisklist.desktop";
  cfg.name = "brisklist";
  cfg.display_name = "素笺";
  cfg.version = "0.2.0";
  cfg.scheme = "brisklist";
  cfg.windows.push_back(main_window());
  // connect-src admits our page-to-native transport in both of its forms.
  cfg.content_security_policy =
      "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
      "img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self' ipc: http://ipc.localhost";
  cfg.assets = std::move(assets);
  cfg.icon = make_default_icon();
  for (std::string_view name : granted_commands()) cfg.grants.emplace(std::string(name), kGrantedWindows);
  cfg.web_engine = web_engine();

  // The update server and its signing key are the packager's to set. This build has
  // no update service: the endpoint lies under the reserved ".invalid" domain, so a
  // check fails at once with the resolver's text, and no one holds this key's secret
  // half, so nothing could ever be installed from it.
  ctx.updater.endpoints = {"https://update.brisklist.invalid/api/update-check"};
  ctx.updater.pubkey =
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDRCMkE3QzE5RTgzRjA1RDYKUldUV0JUL29HWHdxUzhkOXBJ"
      "cE1WcnlLaDRlQTZ4Q0ZyUjVUNGpqb3NPcTJiZ0RUZEQwSFpKbUQK";
  return ctx;
}

}  // namespace brisklist
