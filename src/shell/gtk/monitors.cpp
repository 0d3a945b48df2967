/*
 * Describes GDK monitors in physical pixels by multiplying GDK's logical geometry by each
 * monitor's integer scale, and answers which monitor holds a point, where the pointer is and
 * whether the desktop theme is dark. MonitorWatch calls one callback whenever the screen's
 * monitors or size change and, on X11 only, whenever the window manager rewrites the root window's
 * _NET_WORKAREA property. It must outlive neither the screen nor the root window it hooks, and its
 * destructor undoes each hook it made.
 */
#include "shell/monitors.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <cctype>
#include <string>

#include "shell/glib_ptr.h"

namespace shell {

// Each rectangle is scaled by the same factor, e.g. logical geometry x=1920, width=1280 at scale 2
// gives position.x 3840 and size.width 2560; the name stays empty when GDK reports no model.
Monitor describe_monitor(GdkMonitor* monitor) {
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry, work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  Monitor m;
  if (const char* model = gdk_monitor_get_model(monitor)) m.name = model;
  m.position = {geometry.x * scale, geometry.y * scale};
  m.size = {geometry.width * scale, geometry.height * scale};
  m.work_position = {work.x * scale, work.y * scale};
  m.work_size = {work.width * scale, work.height * scale};
  m.scale_factor = scale;
  return m;
}

// Empty when there is no default display; otherwise in GDK's monitor order.
std::vector<Monitor> all_monitors() {
  std::vector<Monitor> list;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return list;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    list.push_back(describe_monitor(gdk_display_get_monitor(display, i)));
  }
  return list;
}

std::optional<Monitor> primary_monitor_of_display() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // With no primary set, the first monitor stands in; none at all gives nullopt.
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  return describe_monitor(monitor);
}

// Bounds are half-open and the first match wins, so a point at x = position.x + width belongs to
// the next monitor; a point on no monitor gives nullopt.
std::optional<Monitor> monitor_at(Point physical) {
  for (const auto& m : all_monitors()) {
    if (physical.x >= m.position.x && physical.x < m.position.x + m.size.width && physical.y >= m.position.y &&
        physical.y < m.position.y + m.size.height) {
      return m;
    }
  }
  return std::nullopt;
}

Point cursor_position() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return {};
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  GdkScreen* screen = nullptr;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, &screen, &x, &y);
  // The scale is that of the monitor under the pointer, or 1 when GDK names no screen.
  int scale = screen ? gdk_monitor_get_scale_factor(gdk_display_get_monitor_at_point(display, x, y)) : 1;
  return {x * scale, y * scale};
}

Theme system_theme() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return Theme::Light;
  gboolean prefer_dark = FALSE;
  gchar* raw_name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &raw_name, nullptr);
  GCharPtr name(raw_name);
  std::string theme = name ? name.get() : "";
  for (auto& c : theme) c = char(std::tolower(static_cast<unsigned char>(c)));
  // Dark when the prefer-dark setting is on or the lowercased theme name contains "dark", e.g.
  // "Adwaita-Dark"; Light when there are no settings.
  return (prefer_dark || theme.find("dark") != std::string::npos) ? Theme::Dark : Theme::Light;
}

MonitorWatch::MonitorWatch(std::function<void()> changed) : changed_(std::move(changed)) {
  screen_ = gdk_screen_get_default();
  if (!screen_) return;
  monitors_changed_ = g_signal_connect(screen_, "monitors-changed", G_CALLBACK(on_screen_changed), this);
  size_changed_ = g_signal_connect(screen_, "size-changed", G_CALLBACK(on_screen_changed), this);
  // GDK reads the work area afresh when asked but tells nobody that it changed: the
  // window manager's property on the root window says so.
  GdkDisplay* display = gdk_screen_get_display(screen_);
  if (!GDK_IS_X11_DISPLAY(display)) return;
  root_ = gdk_screen_get_root_window(screen_);
  work_area_atom_ = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WORKAREA");
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  const ::Window xroot = GDK_WINDOW_XID(root_);
  XWindowAttributes attributes{};
  XGetWindowAttributes(xdisplay, xroot, &attributes);
  // Added to what this client already listens for on the root (the shortcut's keys, say).
  XSelectInput(xdisplay, xroot, attributes.your_event_mask | PropertyChangeMask);
  gdk_window_add_filter(root_, on_root_event, this);
}

MonitorWatch::~MonitorWatch() {
  // root_ is set only on X11, so the filter is removed only where it was added.
  if (root_) gdk_window_remove_filter(root_, on_root_event, this);
  if (monitors_changed_) g_signal_handler_disconnect(screen_, monitors_changed_);
  if (size_changed_) g_signal_handler_disconnect(screen_, size_changed_);
}

void MonitorWatch::on_screen_changed(GdkScreen*, gpointer self) { static_cast<MonitorWatch*>(self)->changed_(); }

GdkFilterReturn MonitorWatch::on_root_event(GdkXEvent* event, GdkEvent*, gpointer self_ptr) {
  auto* self = static_cast<MonitorWatch*>(self_ptr);
  const auto* x = static_cast<const XEvent*>(event);
  // Other property changes on the root are ignored, and the event always continues to GDK so its
  // own handling is unaffected.
  if (x->type == PropertyNotify && x->xproperty.atom == self->work_area_atom_) self->changed_();
  return GDK_FILTER_CONTINUE;
}

}  // namespace shell
