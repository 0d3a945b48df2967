// The notification-area icon with its menu. Uses a StatusNotifier item
// (AppIndicator) while the desktop runs a StatusNotifier host, else an XEmbed
// GtkStatusIcon, which tells a left click from a right click. The host is asked
// and followed on D-Bus asynchronously: the icon switches when a host comes or goes.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/result.h"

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

// Pending: the bus has not answered yet, no icon is shown.
enum class TrayBackend { Pending, StatusNotifier, StatusIcon };

class Tray {
 public:
  static shell::Result<std::unique_ptr<Tray>> create(TraySettings settings);
  virtual ~Tray() = default;

  // Enables or disables one menu item; unknown ids are ignored.
  virtual void set_item_enabled(const std::string& id, bool enabled) = 0;
  virtual bool item_enabled(const std::string& id) const = 0;
  virtual TrayBackend backend() const = 0;
  // Chooses a menu item as the user would (tests and keyboard-less hosts).
  virtual void activate_item(const std::string& id) = 0;
  // Calls `answer` once it is known whether the icon can be seen and clicked (a
  // StatusNotifier host or an XEmbed tray runs); at once when that is known already.
  virtual void when_visibility_known(std::function<void(bool can_be_seen)> answer) = 0;
  // Whether the icon can be seen and clicked now, asked afresh: a tray or a host
  // that came or went since the start counts. While the bus has not answered, only
  // an XEmbed tray counts.
  virtual bool shown() const = 0;
};

}  // namespace brisklist::desktop
