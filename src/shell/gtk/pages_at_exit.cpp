#include "shell/pages_at_exit.h"

#include <algorithm>
#include <utility>

#include "shell/json.h"
#include "shell/key_marker.h"

namespace shell {
namespace {

std::string literal(std::string_view text) { return Json(std::string(text)).dump(-1, ' ', true); }

// Where the notice leaves the page's work for the second script to wait on.
std::string work_key(const BridgeNames& bridge) { return "Symbol.for(" + literal(bridge.global + ":exit-work") + ")"; }

// Waits for the marker (or for input to stay quiet for `quiet`), then dispatches the
// notice and answers with the number of works the page handed to `waitUntil`.
std::string notice_script(const BridgeNames& bridge, std::chrono::milliseconds quiet) {
  return marker_wait_script(quiet) + R"JS(const waits = [];
window.dispatchEvent(new CustomEvent()JS" +
         literal(bridge.event) + R"JS(, { detail: { event: 'shell://exit-requested', payload: null,
  waitUntil: (work) => { waits.push(work); } } }));
Object.defineProperty(window, )JS" +
         work_key(bridge) + R"JS(, { value: Promise.allSettled(waits), configurable: true });
return waits.length;
)JS";
}

std::string work_script(const BridgeNames& bridge) {
  return "const work = window[" + work_key(bridge) + "];\nif (work) await work;\nreturn null;";
}

// The answer's value, or nothing when the call failed (a web process that died, a
// page that went) or was cancelled.
struct Answer {
  bool cancelled = false;
  GObjectPtr<JSCValue> value;
};

Answer finish(GObject* view, GAsyncResult* result) {
  GError* raw = nullptr;
  GObjectPtr<JSCValue> value(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &raw));
  GErrorPtr error(raw);
  return {error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED), std::move(value)};
}

}  // namespace

PagesAtExit::PagesAtExit(const BridgeNames& bridge, std::function<void()> done, ExitPatience patience)
    : bridge_(bridge), done_(std::move(done)), patience_(patience), cancellable_(g_cancellable_new()) {
  wait(patience_.answer);
}

PagesAtExit::~PagesAtExit() {
  // Answers that come after this find the calls cancelled and touch nothing.
  g_cancellable_cancel(cancellable_.get());
  if (timer_) g_source_remove(timer_);
}

void PagesAtExit::notify(const std::vector<WebKitWebView*>& views) {
  const std::string marked = notice_script(bridge_, patience_.input_quiet);
  const std::string unmarked = notice_script(bridge_, std::chrono::milliseconds(0));
  for (WebKitWebView* view : views) pages_.push_back({ref_object(view)});
  for (Page& page : pages_) {
    // A view that takes no keys gets no marker, and has no input to wait for.
    const bool marker = takes_keys(page.view.get());
    const std::string& script = marker ? marked : unmarked;
    // The script first: the marker must find the page listening for it.
    webkit_web_view_call_async_javascript_function(page.view.get(), script.c_str(), gssize(script.size()), nullptr,
                                                   nullptr, nullptr, cancellable_.get(), on_answer, this);
    if (marker) send_marker(page.view.get());
  }
  if (pages_.empty()) end();
}

PagesAtExit::Page* PagesAtExit::page_of(GObject* view) {
  auto it =
      std::find_if(pages_.begin(), pages_.end(), [view](const Page& p) { return G_OBJECT(p.view.get()) == view; });
  return it == pages_.end() ? nullptr : &*it;
}

void PagesAtExit::on_answer(GObject* view, GAsyncResult* result, gpointer self_ptr) {
  Answer answer = finish(view, result);
  if (answer.cancelled) return;
  auto* self = static_cast<PagesAtExit*>(self_ptr);
  Page* page = self->page_of(view);
  if (!page || page->stage != Stage::Answering) return;
  const bool working =
      answer.value && jsc_value_is_number(answer.value.get()) && jsc_value_to_int32(answer.value.get()) > 0;
  self->answered(*page, working);
}

void PagesAtExit::on_work_done(GObject* view, GAsyncResult* result, gpointer self_ptr) {
  if (finish(view, result).cancelled) return;
  auto* self = static_cast<PagesAtExit*>(self_ptr);
  // The work's outcome does not matter: a page whose write failed has had its turn.
  if (Page* page = self->page_of(view)) self->finished(*page);
}

void PagesAtExit::answered(Page& page, bool working) {
  if (!working) {
    finished(page);
  } else {
    page.stage = Stage::Working;
    const std::string script = work_script(bridge_);
    webkit_web_view_call_async_javascript_function(page.view.get(), script.c_str(), gssize(script.size()), nullptr,
                                                   nullptr, nullptr, cancellable_.get(), on_work_done, this);
  }
  // The work's patience counts from the last answer.
  const bool all_answered =
      std::none_of(pages_.begin(), pages_.end(), [](const Page& p) { return p.stage == Stage::Answering; });
  if (all_answered && !ended_) wait(patience_.work);
}

void PagesAtExit::finished(Page& page) {
  page.stage = Stage::Finished;
  if (std::all_of(pages_.begin(), pages_.end(), [](const Page& p) { return p.stage == Stage::Finished; })) end();
}

void PagesAtExit::wait(std::chrono::milliseconds patience) {
  if (timer_) g_source_remove(timer_);
  timer_ = g_timeout_add(
      guint(patience.count()),
      [](gpointer self) {
        static_cast<PagesAtExit*>(self)->timer_ = 0;
        static_cast<PagesAtExit*>(self)->end();
        return G_SOURCE_REMOVE;
      },
      this);
}

void PagesAtExit::end() {
  if (ended_) return;
  ended_ = true;
  if (timer_) g_source_remove(timer_);
  timer_ = 0;
  done_();
}

}  // namespace shell
