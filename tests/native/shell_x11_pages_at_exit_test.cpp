// The pages' last word at exit, with real web views on a private X server: how long
// the program waits for a page that works, hangs, dies or has nothing to do.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <optional>
#include <string>

#include "shell/bridge_script.h"
#include "shell/glib_ptr.h"
#include "shell/json.h"
#include "shell/key_marker.h"
#include "shell/pages_at_exit.h"

namespace shell {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const BridgeNames kBridge = BridgeNames::for_scheme("test");

// Turns the loop until `done` holds; false when the bound came first.
template <class Done>
bool pump_until(Done done, milliseconds bound = milliseconds(60000)) {
  const auto end = Clock::now() + bound;
  while (!done() && Clock::now() < end) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
  return done();
}

// A window whose page runs `on_notice` with the exit notice as `e`, and notes in
// `window.seen` the keys it handled and the notice, in the order they came. Each key
// takes the page `key_ms` of work, so keys sent together are still queued for the
// page while it works. A page never shown has no window of its own.
class TestPage {
 public:
  explicit TestPage(const std::string& on_notice, bool shown = true, int key_ms = 0) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer loaded) {
                       if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(loaded) = true;
                     }),
                     &loaded_);
    const std::string html =
        "<script>window.seen = [];"
        "addEventListener('keydown', (e) => { seen.push(e.key); const end = performance.now() + " +
        std::to_string(key_ms) + "; while (performance.now() < end) {} });" + "addEventListener(" +
        Json(kBridge.event).dump() +
        ", (e) => { if (e.detail.event === 'shell://exit-requested') { seen.push('notice'); " + on_notice +
        " } });</script>";
    webkit_web_view_load_html(view_, html.c_str(), "http://127.0.0.1/");
    if (shown) gtk_widget_show_all(window_);
    EXPECT_TRUE(pump_until([this] { return loaded_; })) << "the page did not load";
    // As at exit: the windows are hidden before the notice.
    gtk_widget_hide(window_);
  }
  ~TestPage() {
    webkit_web_view_terminate_web_process(view_);
    gtk_widget_destroy(window_);
  }
  WebKitWebView* view() const { return view_; }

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
};

struct Case {
  const char* name;
  const char* on_notice;
  // The page's web process is ended this long after the notice.
  std::optional<milliseconds> kill_after;
  milliseconds at_least;
  milliseconds below;
};

constexpr ExitPatience kPatience{milliseconds(3000), milliseconds(10000)};

class PagesAtExitTest : public ::testing::TestWithParam<Case> {};

TEST_P(PagesAtExitTest, WaitsAsLongAsThePageDeserves) {
  const Case& c = GetParam();
  TestPage page(c.on_notice);
  bool done = false;
  const auto start = Clock::now();
  PagesAtExit pages(
      kBridge, [&done] { done = true; }, kPatience);
  pages.notify({page.view()});
  if (c.kill_after) {
    pump_until([] { return false; }, *c.kill_after);
    webkit_web_view_terminate_web_process(page.view());
  }
  ASSERT_TRUE(pump_until([&done] { return done; }));
  const auto waited = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  EXPECT_GE(waited, c.at_least);
  EXPECT_LT(waited, c.below);
}

INSTANTIATE_TEST_SUITE_P(Pages, PagesAtExitTest,
                         ::testing::Values(
                             // Nothing handed over: the page's answer ends the wait.
                             Case{"NothingToDo", "", std::nullopt, milliseconds(0), kPatience.answer},
                             // The work's patience counts from the answer, not from the request.
                             Case{"WorkLongerThanTheAnswersPatience",
                                  "e.detail.waitUntil(new Promise((r) => setTimeout(r, 4000)));", std::nullopt,
                                  milliseconds(4000), kPatience.work},
                             // A page that never takes the notice is left behind after the answer's patience.
                             Case{"HungPage", "for (;;) {}", std::nullopt, kPatience.answer, kPatience.work},
                             // A web process that died answers for its page at once.
                             Case{"DeadWebProcess", "e.detail.waitUntil(new Promise(() => {}));", milliseconds(500),
                                  milliseconds(500), kPatience.answer}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Only the marker ends the wait here: no quiet time is ever reached. Keys queued for
// the page before the notice are handled before it; a page whose view never had a
// window (the main window of a start at login) takes no marker and the notice at once.
class PagesAtExitOrder : public ::testing::Test {
 protected:
  static constexpr ExitPatience kMarkerOnly{milliseconds(60000), milliseconds(10000), milliseconds(600000)};

  // Gives the page the notice and waits until the program would leave.
  static void notify(TestPage& page) {
    bool done = false;
    PagesAtExit pages(
        kBridge, [&done] { done = true; }, kMarkerOnly);
    pages.notify({page.view()});
    ASSERT_TRUE(pump_until([&done] { return done; }, kMarkerOnly.answer + milliseconds(5000)));
  }
};

TEST_F(PagesAtExitOrder, KeysQueuedBeforeTheNoticeAreHandledFirst) {
  TestPage page("", true, 100);
  for (guint key : {GDK_KEY_a, GDK_KEY_b, GDK_KEY_c, GDK_KEY_d, GDK_KEY_e}) {
    ASSERT_TRUE(send_key_press(page.view(), key, GdkModifierType(0)));
  }
  notify(page);
  EXPECT_EQ(page.seen(), R"(["a","b","c","d","e","notice"])");
}

TEST_F(PagesAtExitOrder, APageNeverShownTakesTheNoticeWithoutAMarker) {
  TestPage page("", false);
  EXPECT_FALSE(send_key_press(page.view(), GDK_KEY_a, GdkModifierType(0)));
  notify(page);
  EXPECT_EQ(page.seen(), R"(["notice"])");
}

}  // namespace
}  // namespace shell

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
