// Monitors and the desktop theme as GDK reports them, in physical pixels.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <vector>

#include "shell/geometry.h"
#include "shell/window.h"

namespace shell {

Monitor describe_monitor(GdkMonitor* monitor);
std::vector<Monitor> all_monitors();
std::optional<Monitor> primary_monitor_of_display();
std::optional<Monitor> monitor_at(Point physical);
Point cursor_position();
Theme system_theme();

// Calls `changed` whenever a monitor comes, goes or changes its size, or the work
// area changes (a panel that comes, goes or grows), for as long as it lives.
class MonitorWatch {
 public:
  explicit MonitorWatch(std::function<void()> changed);
  ~MonitorWatch();
  MonitorWatch(const MonitorWatch&) = delete;
  MonitorWatch& operator=(const MonitorWatch&) = delete;

 private:
  static void on_screen_changed(GdkScreen*, gpointer self);
  static GdkFilterReturn on_root_event(GdkXEvent* event, GdkEvent*, gpointer self);

  std::function<void()> changed_;
  GdkScreen* screen_ = nullptr;
  GdkWindow* root_ = nullptr;  // watched for the work area's property, on X11
  unsigned long work_area_atom_ = 0;
  gulong monitors_changed_ = 0, size_changed_ = 0;
};

}  // namespace shell
