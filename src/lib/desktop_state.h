// Application state the window rules keep in the shell's state registry.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "lib/platform/tray.h"

namespace brisklist {

// The tray icon, kept alive for the whole run.
struct TrayIcon {
  std::shared_ptr<desktop::Tray> tray;
};

// The quick-panel item of the tray menu, set once by the setup hook and only
// ever switched on or off by set_drawer_tray_item.
struct DrawerTrayItem {
  struct Handle {
    std::shared_ptr<desktop::Tray> tray;
    std::string id;
  };
  std::mutex mutex;
  std::optional<Handle> item;
};

}  // namespace brisklist
