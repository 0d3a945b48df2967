// A click held behind the keys typed before it, with real web views on a private X
// server: keys and buttons go to the view as events of its window, as the X server's
// reach it, and the page notes what it handled.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <optional>
#include <string>

#include "shell/glib_ptr.h"
#include "shell/input_order.h"

namespace shell {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

template <class Done>
bool pump_until(Done done, milliseconds bound = milliseconds(60000)) {
  const auto end = Clock::now() + bound;
  while (!done() && Clock::now() < end) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
  return done();
}

// A shown page that notes in `window.seen` each key it handled and each mousedown
// ("down") and mouseup ("up"), in order; `on_key` runs on every keydown first.
class OrderPage {
 public:
  explicit OrderPage(const std::string& on_key, InputOrderPatience patience = {}) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 300, 200);
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer loaded) {
                       if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(loaded) = true;
                     }),
                     &loaded_);
    const std::string html =
        "<body style='margin:0;height:100vh'><script>window.seen = [];"
        "addEventListener('keydown', (e) => { " +
        on_key +
        " seen.push(e.key); });"
        "addEventListener('mousedown', () => seen.push('down'));"
        "addEventListener('mouseup', () => seen.push('up'));</script></body>";
    webkit_web_view_load_html(view_, html.c_str(), "http://127.0.0.1/");
    gtk_widget_show_all(window_);
    EXPECT_TRUE(pump_until([this] { return loaded_ && gtk_widget_get_mapped(window_); })) << "the page did not load";
    order_.emplace(view_, patience);
  }
  ~OrderPage() {
    order_.reset();
    webkit_web_view_terminate_web_process(view_);
    gtk_widget_destroy(window_);
  }
  WebKitWebView* view() const { return view_; }

  // A key pressed and let go, as the keyboard sends it.
  void key(guint keyval) {
    GdkKeymapKey* keys = nullptr;
    gint n = 0;
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys, &n);
    const guint16 code = n > 0 ? guint16(keys[0].keycode) : 0;
    g_free(keys);
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
      GlibPtr<GdkEvent, gdk_event_free> event(gdk_event_new(type));
      GdkEventKey& k = event->key;
      k.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(view_))));
      k.time = ++time_;
      k.keyval = keyval;
      k.hardware_keycode = code;
      k.string = g_strdup("");
      gdk_event_set_device(event.get(), gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
      gboolean handled = FALSE;
      g_signal_emit_by_name(view_, type == GDK_KEY_PRESS ? "key-press-event" : "key-release-event", event.get(),
                            &handled);
    }
  }

  // Counts the button presses that get past the hold to the handlers after it.
  int* count_presses() {
    g_signal_connect(view_, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer count) {
                       ++*static_cast<int*>(count);
                       return FALSE;
                     }),
                     &presses_);
    return &presses_;
  }

  // A press or release of the first button in the middle of the view.
  void button(GdkEventType type) {
    GlibPtr<GdkEvent, gdk_event_free> event(gdk_event_new(type));
    GdkEventButton& b = event->button;
    b.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(view_))));
    b.time = ++time_;
    b.x = b.x_root = 150;
    b.y = b.y_root = 100;
    b.button = 1;
    if (type == GDK_BUTTON_RELEASE) b.state = GDK_BUTTON1_MASK;
    gdk_event_set_device(event.get(), gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    const char* signal = type == GDK_BUTTON_RELEASE ? "button-release-event" : "button-press-event";
    gboolean handled = FALSE;
    g_signal_emit_by_name(view_, signal, event.get(), &handled);
  }

  // What the page noted, as JSON text.
  std::string seen() {
    std::optional<std::string> text;
    webkit_web_view_evaluate_javascript(
        view_, "JSON.stringify(window.seen)", -1, nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer out) {
          GObjectPtr<JSCValue> value(
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr));
          GCharPtr raw(value ? jsc_value_to_string(value.get()) : nullptr);
          *static_cast<std::optional<std::string>*>(out) = raw ? raw.get() : "";
        },
        &text);
    EXPECT_TRUE(pump_until([&text] { return text.has_value(); })) << "the page did not answer";
    return text.value_or("");
  }

 private:
  GtkWidget* window_;
  WebKitWebView* view_;
  bool loaded_ = false;
  guint32 time_ = 1000;
  int presses_ = 0;
  std::optional<InputOrder> order_;
};

// Each key takes the page a while, so the keys sent together still wait in WebKit's
// queue when the click comes.
constexpr char kSlowKeys[] = "const end = performance.now() + 150; while (performance.now() < end) {}";

TEST(InputOrder, AClickWaitsForTheKeysTypedBeforeIt) {
  OrderPage page(kSlowKeys);
  const int* reached = page.count_presses();
  for (guint key : {GDK_KEY_a, GDK_KEY_b, GDK_KEY_c}) page.key(key);
  page.button(GDK_BUTTON_PRESS);
  page.button(GDK_BUTTON_RELEASE);
  EXPECT_EQ(*reached, 0) << "the press went on before the keys were handled";
  const std::string whole = R"(["a","b","c","down","up"])";
  EXPECT_TRUE(pump_until([&] { return page.seen() == whole; }, milliseconds(20000))) << page.seen();
}

TEST(InputOrder, KeysTypedWhileAClickWaitsComeAfterIt) {
  OrderPage page(kSlowKeys);
  for (guint key : {GDK_KEY_a, GDK_KEY_b}) page.key(key);
  page.button(GDK_BUTTON_PRESS);
  page.button(GDK_BUTTON_RELEASE);
  page.key(GDK_KEY_c);
  const std::string whole = R"(["a","b","down","up","c"])";
  EXPECT_TRUE(pump_until([&] { return page.seen() == whole; }, milliseconds(20000))) << page.seen();
}

TEST(InputOrder, AClickWithNoKeyBeforeItGoesOnAtOnce) {
  OrderPage page("");
  const int* reached = page.count_presses();
  page.button(GDK_BUTTON_PRESS);
  EXPECT_EQ(*reached, 1);
}

// A page that never gets to the marker (its first key never ends) does not keep the
// click for ever: it goes on after the hold's limit.
TEST(InputOrder, AHeldClickGoesOnAfterTheLimitWhenThePageNeverAnswers) {
  const InputOrderPatience patience{milliseconds(100000), milliseconds(800)};
  OrderPage page("for (;;) {}", patience);
  const int* reached = page.count_presses();
  page.key(GDK_KEY_a);
  const auto start = Clock::now();
  page.button(GDK_BUTTON_PRESS);
  EXPECT_EQ(*reached, 0);
  ASSERT_TRUE(pump_until([&] { return *reached == 1; }, milliseconds(20000)));
  EXPECT_GE(Clock::now() - start, patience.hold_limit);
}

}  // namespace
}  // namespace shell
