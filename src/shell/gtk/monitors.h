// Monitors and the desktop theme as GDK reports them, in physical pixels.
#pragma once

#include <gtk/gtk.h>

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

}  // namespace shell
