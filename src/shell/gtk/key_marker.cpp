#include "shell/key_marker.h"

#include <gdk/gdk.h>

#include "shell/glib_ptr.h"

namespace shell {
namespace {

// The marker's modifiers: Shift, Control, Alt (Mod1), Super and Meta at once, with
// the key VoidSymbol and no hardware key code.
constexpr auto kMarkerModifiers =
    GdkModifierType(GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK);

// The keyboard to name as the key's device; null where there is none (no seat).
GdkDevice* keyboard() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  return seat ? gdk_seat_get_keyboard(seat) : nullptr;
}

}  // namespace

bool takes_keys(WebKitWebView* view) { return gtk_widget_get_window(GTK_WIDGET(view)) && keyboard(); }

bool send_key_press(WebKitWebView* view, guint keyval, GdkModifierType modifiers) {
  if (!takes_keys(view)) return false;
  GlibPtr<GdkEvent, gdk_event_free> event(gdk_event_new(GDK_KEY_PRESS));
  GdkEventKey& key = event->key;
  key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(view))));
  key.send_event = TRUE;
  key.time = GDK_CURRENT_TIME;
  key.state = modifiers;
  key.keyval = keyval;
  key.hardware_keycode = 0;
  key.string = g_strdup("");
  key.length = 0;
  gdk_event_set_device(event.get(), keyboard());
  // Straight to the view's handler: gtk_widget_event drops key presses for a window
  // that is not viewable, and at exit the windows are hidden by then.
  gboolean handled = FALSE;
  g_signal_emit_by_name(view, "key-press-event", event.get(), &handled);
  return true;
}

bool send_marker(WebKitWebView* view) { return send_key_press(view, GDK_KEY_VoidSymbol, kMarkerModifiers); }

std::string marker_wait_script(std::chrono::milliseconds quiet) {
  return "await new Promise((resolve) => {\n  const quietMs = " + std::to_string(quiet.count()) + ";\n" + R"JS(
  const types = ['keydown', 'keyup', 'input'];
  const isMarker = (e) => e.type === 'keydown' && e.key === 'Unidentified' && e.code === 'Unidentified' &&
    e.shiftKey && e.ctrlKey && e.altKey && e.metaKey;
  let quiet = 0;
  const settle = () => {
    clearTimeout(quiet);
    for (const type of types) removeEventListener(type, onInput, true);
    resolve();
  };
  function onInput(e) {
    if (isMarker(e)) {
      e.preventDefault();
      e.stopImmediatePropagation();
      settle();
      return;
    }
    clearTimeout(quiet);
    quiet = setTimeout(giveUp, quietMs);
  }
  // A marker that comes after all is still marked handled, or WebKit would hand it
  // back to GTK as a key the page left alone.
  function late(e) {
    if (!isMarker(e)) return;
    e.preventDefault();
    removeEventListener('keydown', late, true);
  }
  function giveUp() {
    addEventListener('keydown', late, true);
    settle();
  }
  for (const type of types) addEventListener(type, onInput, true);
  quiet = setTimeout(giveUp, quietMs);
});
)JS";
}

}  // namespace shell
