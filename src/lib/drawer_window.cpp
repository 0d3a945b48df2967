// The quick-panel window: what the window options say, and the look the window
// manager must be told before the window is first mapped.
//
// Design note. Collapsed, the panel's window lies almost wholly beyond the work
// area's right edge. Window managers keep normal and utility windows on screen: a
// move beyond the edge is put back (openbox leaves 36 px of the card showing, xfwm4
// 29 px), and the first mapping places the window wherever the manager likes. A
// dock window is left where its program puts it (measured under openbox, openbox
// with xcompmgr and xfwm4 with its compositor, 1920x1080 and 1366x768: collapsed
// at the edge less 3 px, opened at the edge less 360 px, mapped where asked), is
// kept out of task lists and pagers, and stays under full-screen windows where the
// manager stacks by layer. An override-redirect window would stay in place too, but
// the manager then never gives it the keyboard, and shrinking the window to the
// strip would make the page lay itself out again on every frame of a slide.
//
// The one thing a dock loses is click-to-focus: managers give the keyboard to a
// dock only when asked (_NET_ACTIVE_WINDOW). So a press on the page asks for it,
// with the press's own time, and the quick input takes typing after one click.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "lib/setup.h"

namespace brisklist {
namespace {

gboolean focus_on_press(GtkWidget*, GdkEventButton* event, gpointer window_ptr) {
  auto* window = static_cast<GtkWindow*>(window_ptr);
  if (event->type == GDK_BUTTON_PRESS && !gtk_window_is_active(window))
    gtk_window_present_with_time(window, event->time);
  return FALSE;  // the page gets the press all the same
}

}  // namespace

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
  // Its page docks it, collapsed mostly beyond the work area's edge.
  o.fit_work_area = false;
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
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DOCK);
  if (WebKitWebView* view = drawer.web_view()) {
    // The view lives inside the window: the handler cannot outlive either.
    g_signal_connect(view, "button-press-event", G_CALLBACK(focus_on_press), window);
  }
}

}  // namespace brisklist
