// The pages' last word at exit, with real web views on a private X server: how long
// the program waits for a page that works, hangs, dies or has nothing to do.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <optional>
#include <string>

#include "shell/bridge_script.h"
#include "shell/json.h"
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

// A window whose page runs `on_notice` with the exit notice as `e`.
class TestPage {
 public:
  explicit TestPage(const std::string& on_notice) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer loaded) {
                       if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(loaded) = true;
                     }),
                     &loaded_);
    const std::string html = "<script>addEventListener(" + Json(kBridge.event).dump() +
                             ", (e) => { if (e.detail.event === 'shell://exit-requested') { " + on_notice +
                             " } });</script>";
    webkit_web_view_load_html(view_, html.c_str(), "http://127.0.0.1/");
    gtk_widget_show_all(window_);
    EXPECT_TRUE(pump_until([this] { return loaded_; })) << "the page did not load";
    // As at exit: the windows are hidden before the notice.
    gtk_widget_hide(window_);
  }
  ~TestPage() {
    webkit_web_view_terminate_web_process(view_);
    gtk_widget_destroy(window_);
  }
  WebKitWebView* view() const { return view_; }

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

}  // namespace
}  // namespace shell

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
