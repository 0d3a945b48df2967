#include <gtk/gtk.h>

#include "lib/setup.h"

namespace brisklist {

shell::WindowOptions drawer_window_options() {
  shell::WindowOptions o;
  o.label = kDrawerLabel;
  o.url = "index.html?view=drawer";
  o.title = "素笺快捷面板";
  o.visible = false;  // its page shows it
  o.transparent = true;
  o.decorations = false;
  o.always_on_top = true;
  o.skip_taskbar = true;
  o.resizable = false;
  o.focus = false;  // not focused when created, yet it takes the focus for typing
  // One web process for both pages (about 30 MiB less than two). When it dies both
  // windows reload; each then gets a process of its own until the next start.
  o.share_process_with = kMainLabel;
  // Its page shows it only after docking; the main page starts first, and the
  // quick panel's page loads once the main page has loaded its data (see
  // set_drawer_tray_item) rather than compete with it for the machine.
  o.wait_to_load = true;
  return o;
}

void apply_drawer_look(shell::Window& drawer) {
  GtkWindow* window = drawer.gtk_window();
  if (!window) return;
  // Set before the window is first mapped; the window manager reads it then.
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
}

}  // namespace brisklist
