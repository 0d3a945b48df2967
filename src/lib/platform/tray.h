// The notification-area icon with its menu. Uses a StatusNotifier item
// (AppIndicator) when the desktop runs a StatusNotifier host, else an XEmbed
// GtkStatusIcon, which tells a left click from a right click.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/desktop_result.h"

namespace brisklist::desktop {

struct TrayMenuEntry {
  std::string id;
  std::string text;
};

struct TraySettings {
  std::string id;
  std::string tooltip;
  GdkPixbuf* icon = nullptr;  // borrowed; the tray keeps its own reference
  std::vector<TrayMenuEntry> entries;
  std::function<void(const std::string& id)> on_menu;
  std::function<void()> on_left_click;  // left button released over the icon
};

enum class TrayBackend { StatusNotifier, StatusIcon };

// True when a StatusNotifier host or an XEmbed system tray is present, i.e. an
// icon we create can actually be seen and clicked.
bool tray_host_available();
bool status_notifier_host_available();

class Tray {
 public:
  static Result<std::unique_ptr<Tray>> create(TraySettings settings);
  virtual ~Tray() = default;

  // Enables or disables one menu item; unknown ids are ignored.
  virtual void set_item_enabled(const std::string& id, bool enabled) = 0;
  virtual bool item_enabled(const std::string& id) const = 0;
  virtual TrayBackend backend() const = 0;
  // Chooses a menu item as the user would (tests and keyboard-less hosts).
  virtual void activate_item(const std::string& id) = 0;
};

}  // namespace brisklist::desktop
