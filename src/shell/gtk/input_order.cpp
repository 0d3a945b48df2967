#include "shell/input_order.h"

#include <algorithm>
#include <string>

#include "shell/key_marker.h"

namespace shell {
namespace {

// Key presses and scrolls sent on, remembered for WebKit's handing back: far more than can wait
// in its queue at once.
constexpr std::size_t kSentKept = 512;

bool is_button(const GdkEvent* event) {
  switch (event->type) {
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE: return true;
    default: return false;
  }
}

bool is_key(const GdkEvent* event) { return event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE; }

// A button event that the page sees as a mousedown or mouseup.
bool is_counted(const GdkEvent* event) { return event->type == GDK_BUTTON_PRESS || event->type == GDK_BUTTON_RELEASE; }

// The view's signal for an event; null for one that is not sent on.
const char* signal_of(const GdkEvent* event) {
  switch (event->type) {
    case GDK_KEY_PRESS: return "key-press-event";
    case GDK_KEY_RELEASE: return "key-release-event";
    case GDK_BUTTON_PRESS: return "button-press-event";
    case GDK_BUTTON_RELEASE: return "button-release-event";
    case GDK_MOTION_NOTIFY: return "motion-notify-event";
    case GDK_SCROLL: return "scroll-event";
    case GDK_ENTER_NOTIFY: return "enter-notify-event";
    case GDK_LEAVE_NOTIFY: return "leave-notify-event";
    // GDK follows the second and third press of a click with an event of their own,
    // which WebKit skips when it sees it coming and counts otherwise. Sent on later,
    // the press comes alone (WebKit counts it by its time and place), so the extra
    // event would count the click twice.
    default: return nullptr;
  }
}

// The page's count of its mousedown and mouseup events, from the moment it is
// (re)started: run before the held buttons are sent on.
constexpr char kCountButtons[] = R"JS((() => {
  const key = Symbol.for('shell:input-order');
  let count = window[key];
  if (!count) {
    count = window[key] = { buttons: 0, seen: () => {} };
    const seen = () => { count.buttons += 1; count.seen(); };
    addEventListener('mousedown', seen, true);
    addEventListener('mouseup', seen, true);
  }
  count.buttons = 0;
})();)JS";

// Resolves once the count has reached `n`, or once no input has come for `quiet`.
std::string buttons_seen_script(unsigned n, std::chrono::milliseconds quiet) {
  return "const n = " + std::to_string(n) + ", quietMs = " + std::to_string(quiet.count()) + ";\n" + R"JS(
const count = window[Symbol.for('shell:input-order')];
if (count && count.buttons < n) {
  await new Promise((resolve) => {
    const types = ['keydown', 'keyup', 'input', 'mousemove'];
    let quiet = 0;
    const settle = () => {
      clearTimeout(quiet);
      count.seen = () => {};
      for (const type of types) removeEventListener(type, onInput, true);
      resolve();
    };
    function onInput() {
      clearTimeout(quiet);
      quiet = setTimeout(settle, quietMs);
    }
    count.seen = () => {
      if (count.buttons >= n) settle();
      else onInput();
    };
    for (const type of types) addEventListener(type, onInput, true);
    quiet = setTimeout(settle, quietMs);
  });
}
return null;
)JS";
}

}  // namespace

InputOrder::InputOrder(WebKitWebView* view, InputOrderPatience patience)
    : view_(ref_object(view)), patience_(patience) {
  // After the handlers already connected (the window's resize border takes its presses
  // first) and before WebKit's own, which run last.
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_key), this);
  g_signal_connect(view, "key-release-event", G_CALLBACK(on_key), this);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button), this);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_button), this);
  for (const char* name : {"motion-notify-event", "scroll-event", "enter-notify-event", "leave-notify-event"}) {
    g_signal_connect(view, name, G_CALLBACK(on_pointer), this);
  }
}

InputOrder::~InputOrder() {
  g_signal_handlers_disconnect_by_data(view_.get(), this);
  // An answer that comes after this finds its call cancelled and touches nothing.
  if (cancellable_) g_cancellable_cancel(cancellable_.get());
  if (limit_timer_) g_source_remove(limit_timer_);
}

InputOrder::SentId InputOrder::id_of(const GdkEvent* event) {
  if (event->type == GDK_SCROLL) {
    const GdkEventScroll& s = event->scroll;
    return {s.type, s.time, s.state, guint(s.direction), 0, s.x, s.y, s.delta_x, s.delta_y};
  }
  const GdkEventKey& k = event->key;
  return {k.type, k.time, k.state, k.keyval, k.hardware_keycode, 0, 0, 0, 0};
}

bool InputOrder::handed_back(const GdkEvent* event) {
  auto back = std::find(sent_.begin(), sent_.end(), id_of(event));
  if (back == sent_.end()) return false;
  sent_.erase(back);
  return true;
}

gboolean InputOrder::on_key(GtkWidget*, GdkEvent* event, gpointer self_ptr) {
  auto* self = static_cast<InputOrder*>(self_ptr);
  if (self->passing_ || (event->type == GDK_KEY_PRESS && self->handed_back(event))) return FALSE;
  if (self->waiting_ || !self->held_.empty()) {
    self->hold(event);
    return TRUE;
  }
  self->note_sent(event);
  return FALSE;
}

gboolean InputOrder::on_button(GtkWidget*, GdkEvent* event, gpointer self_ptr) {
  auto* self = static_cast<InputOrder*>(self_ptr);
  if (self->passing_) return FALSE;
  if (self->waiting_ || !self->held_.empty() || (self->keys_in_flight_ && self->wait_for_keys())) {
    self->hold(event);
    return TRUE;
  }
  return FALSE;
}

gboolean InputOrder::on_pointer(GtkWidget*, GdkEvent* event, gpointer self_ptr) {
  auto* self = static_cast<InputOrder*>(self_ptr);
  const bool scroll = event->type == GDK_SCROLL;
  if (self->passing_ || (scroll && self->handed_back(event))) return FALSE;
  if (self->waiting_ || !self->held_.empty()) {
    self->hold(event);
    return TRUE;
  }
  if (scroll) self->note_sent(event);
  return FALSE;
}

void InputOrder::note_sent(const GdkEvent* event) {
  if (is_key(event)) keys_in_flight_ = true;
  // Only real key presses and scrolls come back (the markers are ours, and the page takes them).
  if (!(event->type == GDK_KEY_PRESS || event->type == GDK_SCROLL) || event->any.send_event) return;
  sent_.push_back(id_of(event));
  if (sent_.size() > kSentKept) sent_.pop_front();
}

bool InputOrder::wait_for_keys() {
  if (!takes_keys(view_.get())) return false;
  // The script first: the marker must find the page listening for it.
  wait_for_page(marker_wait_script(patience_.input_quiet) + "return null;");
  passing_ = true;
  send_marker(view_.get());
  passing_ = false;
  keys_in_flight_ = false;
  return true;
}

void InputOrder::wait_for_buttons() {
  wait_for_page(buttons_seen_script(buttons_sent_, patience_.input_quiet));
  buttons_sent_ = 0;
}

void InputOrder::wait_for_page(const std::string& script) {
  cancellable_.reset(g_cancellable_new());
  webkit_web_view_call_async_javascript_function(view_.get(), script.c_str(), gssize(script.size()), nullptr, nullptr,
                                                 nullptr, cancellable_.get(), on_page_answer, this);
  waiting_ = true;
  limit_timer_ = g_timeout_add(
      guint(patience_.hold_limit.count()),
      [](gpointer self_ptr) {
        auto* self = static_cast<InputOrder*>(self_ptr);
        self->limit_timer_ = 0;
        g_cancellable_cancel(self->cancellable_.get());
        self->resume();
        return G_SOURCE_REMOVE;
      },
      this);
}

void InputOrder::on_page_answer(GObject* view, GAsyncResult* result, gpointer self_ptr) {
  GError* raw = nullptr;
  GObjectPtr<JSCValue> value(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &raw));
  GErrorPtr error(raw);
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  // Answered, or failed (the page went, its web process died): either way what the
  // page was to see first is done with.
  static_cast<InputOrder*>(self_ptr)->resume();
}

void InputOrder::resume() {
  waiting_ = false;
  if (limit_timer_) g_source_remove(limit_timer_);
  limit_timer_ = 0;
  while (!held_.empty()) {
    const GdkEvent* next = held_.front().get();
    // Keys sent on just now come before a button held behind them, and buttons sent
    // on just now before a key.
    if (is_button(next) && keys_in_flight_ && wait_for_keys()) return;
    if (is_key(next) && buttons_sent_ > 0) {
      wait_for_buttons();
      return;
    }
    EventPtr event = std::move(held_.front());
    held_.pop_front();
    send_on(std::move(event));
  }
}

void InputOrder::send_on(EventPtr event) {
  const char* signal = signal_of(event.get());
  if (!signal) return;
  if (is_key(event.get()) || event->type == GDK_SCROLL) note_sent(event.get());
  if (is_counted(event.get())) {
    // The count starts before the first button goes, so the page counts it.
    if (buttons_sent_ == 0)
      webkit_web_view_evaluate_javascript(view_.get(), kCountButtons, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    ++buttons_sent_;
  }
  // Straight to the view, as the marker goes: gtk_widget_event would drop a key for a
  // window that is hidden meanwhile (the program quitting).
  passing_ = true;
  gboolean handled = FALSE;
  g_signal_emit_by_name(view_.get(), signal, event.get(), &handled);
  passing_ = false;
}

}  // namespace shell
