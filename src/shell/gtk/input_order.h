// Design note: a click never overtakes the keys typed before it.
//
// WebKit hands a view's key events to the page one at a time, each once the page has
// handled the one before, while pointer events go on a queue of their own. On a busy
// page the keys wait in WebKit's queue and a click typed after them goes first: a
// create button took a cut title, a field left by a click committed half its text,
// and the keys still queued landed wherever the click had put the focus.
//
// So a pointer button (pressed or let go) that comes while keys may still be on their
// way to the page is held back here, before WebKit sees it: a marker key goes behind
// those keys (key_marker.h), and once the page has had the marker the held events go
// on, in the order they came. Everything that comes while events are held, keys and
// pointer moves included, waits behind them. Held buttons sent on are followed by
// held keys only once the page has seen those buttons (it counts its mousedown and
// mouseup events from just before they were sent), as the two queues would otherwise
// let the keys typed right after a click overtake it. A button with no key sent
// since the last marker came back goes on at once: only a click right after typing
// waits, for one round trip when the page is idle.
//
// WebKit hands a key press or a scroll that the page left unhandled back to GTK (the
// same event again, for the window's own bindings); that one passes untouched, or
// WebKit would take the next one for it. A marker that never comes (an input method kept
// it, the page went) is given up as the exit's is, once no input has come for a
// while, and the held events go on after `hold_limit` whatever the page does.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <deque>
#include <string>

#include "shell/glib_ptr.h"

namespace shell {

struct InputOrderPatience {
  // The marker is given up once the page has had no input for this long.
  std::chrono::milliseconds input_quiet{1000};
  // Held events go on after this long in any case.
  std::chrono::milliseconds hold_limit{10000};
};

class InputOrder {
 public:
  explicit InputOrder(WebKitWebView* view, InputOrderPatience patience = {});
  ~InputOrder();
  InputOrder(const InputOrder&) = delete;
  InputOrder& operator=(const InputOrder&) = delete;

 private:
  using EventPtr = GlibPtr<GdkEvent, gdk_event_free>;
  // What tells a key press or a scroll that WebKit hands back from a new one.
  struct SentId {
    GdkEventType type;
    guint32 time;
    guint state;
    guint code;  // the key, or the scroll's direction
    guint16 keycode;
    double x, y, dx, dy;  // where a scroll was, and by how much
    bool operator==(const SentId&) const = default;
  };
  static SentId id_of(const GdkEvent* event);
  // Whether the event is one WebKit hands back (then forgotten: it comes back once).
  bool handed_back(const GdkEvent* event);

  static gboolean on_key(GtkWidget*, GdkEvent* event, gpointer self);
  static gboolean on_button(GtkWidget*, GdkEvent* event, gpointer self);
  static gboolean on_pointer(GtkWidget*, GdkEvent* event, gpointer self);
  static void on_page_answer(GObject* view, GAsyncResult* result, gpointer self);

  // Starts waiting for the page to handle the keys sent so far; false when the view
  // can take no marker (nothing to wait for then).
  bool wait_for_keys();
  // Starts waiting for the page to see the buttons sent on since the count began.
  void wait_for_buttons();
  // Runs `script` (an async page function's body) and goes on when it answers.
  void wait_for_page(const std::string& script);
  // The wait is over: the held events go on until one must wait again.
  void resume();
  void send_on(EventPtr event);
  void note_sent(const GdkEvent* event);
  void hold(GdkEvent* event) { held_.emplace_back(gdk_event_copy(event)); }

  GObjectPtr<WebKitWebView> view_;
  InputOrderPatience patience_;
  std::deque<EventPtr> held_;
  std::deque<SentId> sent_;  // key presses and scrolls sent on that WebKit may still hand back
  bool keys_in_flight_ = false;
  unsigned buttons_sent_ = 0;  // held buttons sent on since the page began counting
  bool waiting_ = false;
  bool passing_ = false;  // our own emission of an event: it goes to WebKit untouched
  GObjectPtr<GCancellable> cancellable_;
  guint limit_timer_ = 0;
};

}  // namespace shell
