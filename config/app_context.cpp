#include <stdexcept>

#include "config/app_context.h"

namespace brisklist {
namespace {

SemanticVersion parse_version(std::string_view text) {
  SemanticVersion v;
  unsigned* parts[] = {&v.major, &v.minor, &v.patch};
  std::size_t part = 0;
  bool digit = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      *parts[part] = *parts[part] * 10 + unsigned(c - '0');
      digit = true;
    } else if (c == '.' && digit && part < 2) {
      ++part;
      digit = false;
    } else {
      throw std::invalid_argument("invalid version text");
    }
  }
  if (part != 2 || !digit) throw std::invalid_argument("invalid version text");
  return v;
}

WindowDefinition main_window() {
  WindowDefinition w;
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
  return w;
}

// The facilities whose permissions the shell knows, with their default-set commands
// taken from the grants (the rest have no default set the pages use).
PermissionCatalogue catalogue() {
  PermissionCatalogue c;
  for (std::string_view f : {"app", "autostart", "dialog", "event", "global-shortcut", "image", "log", "menu",
                             "notification", "path", "process", "resources", "single-instance", "sql", "tray",
                             "updater", "webview", "window", "window-state"}) {
    c.default_sets[std::string(f)];
  }
  for (std::string_view name : granted_commands()) {
    auto bar = name.find('|');
    c.default_sets[std::string(name.substr(7, bar - 7))].emplace_back(name.substr(bar + 1));
  }
  return c;
}

}  // namespace

AppContext make_generated_context(AssetTable assets) {
  AppContext ctx;
  AppConfiguration& cfg = ctx.config;
  cfg.product_name = "brisklist";
  cfg.version = "0.2.0";
  cfg.identifier = "com.brisklist.desktop";
  cfg.windows.push_back(main_window());
  // connect-src admits our page-to-native transport in both of its forms.
  cfg.content_security_policy =
      "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
      "img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self' ipc: http://ipc.localhost";
  cfg.frontend_dist = "../dist";
  cfg.dev_url = "http://localhost:5173";
  cfg.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                      "icons/icon.ico"};
  // The update server and its signing key are the packager's to set. This build has
  // no update service: the endpoint lies under the reserved ".invalid" domain, so a
  // check fails at once with the resolver's text, and no one holds this key's secret
  // half, so nothing could ever be installed from it.
  cfg.updater.endpoints = {"https://update.brisklist.invalid/api/update-check"};
  cfg.updater.pubkey =
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDRCMkE3QzE5RTgzRjA1RDYKUldUV0JUL29HWHdxUzhkOXBJ"
      "cE1WcnlLaDRlQTZ4Q0ZyUjVUNGpqb3NPcTJiZ0RUZEQwSFpKbUQK";
  cfg.updater.windows_install_mode = "passive";

  ctx.assets = std::move(assets);
  ctx.package = {"brisklist", parse_version(cfg.version), "素笺 brisklist — 轻量级 Windows 桌面待办应用",
                 "brisklist developers"};
  ctx.catalogue = catalogue();
  for (std::string_view name : granted_commands()) {
    ctx.grants.emplace(std::string(name), CommandGrant{std::string(name), {"drawer", "main"}, true});
  }
  ctx.default_icon = make_default_icon();
  return ctx;
}

}  // namespace brisklist
