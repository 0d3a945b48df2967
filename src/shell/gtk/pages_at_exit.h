// The pages' last word when the program quits: every page gets the shell event
// "shell://exit-requested" and the program waits for the work the page hands to
// its `waitUntil` (text typed into a field never left, written now).
//
// The notice travels behind the input already on its way to the page: a notice sent
// as a plain script overtook the last keys typed before Alt+F4, and the page wrote
// its field without them. So each page first waits for a marker key (key_marker.h)
// behind the real ones; once it arrives, every earlier key has been handled. A marker
// that never arrives (an input method that kept it) is given up once no input has
// come for ExitPatience::input_quiet. A view that has no window (one never shown) can
// take no key at all, so none is queued for it: its page takes the notice at once.
//
// Patience (ExitPatience): a page that does not even take the notice in time (its
// web process hung) is left behind; a page that took it gets the work's patience
// from that moment; a web process that died answers at once with an error.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "shell/bridge_script.h"
#include "shell/glib_ptr.h"

namespace shell {

// How long the program waits for its pages at exit.
struct ExitPatience {
  // How long a page may take to take the notice: to handle the input queued for it
  // on a loaded machine first. Only a hung page waits this long.
  std::chrono::milliseconds answer{20000};
  // How long a page that took the notice may take for the work it handed over.
  std::chrono::milliseconds work{20000};
  // A marker that has not come is given up once no input has come for this long.
  std::chrono::milliseconds input_quiet{1000};
};

class PagesAtExit {
 public:
  // `done` runs once: every page has answered and finished, or the patience is over.
  // The patience for the answers starts now.
  PagesAtExit(const BridgeNames& bridge, std::function<void()> done, ExitPatience patience = {});
  ~PagesAtExit();
  PagesAtExit(const PagesAtExit&) = delete;
  PagesAtExit& operator=(const PagesAtExit&) = delete;

  // Sends the notice and the marker to each view (hidden or shown).
  void notify(const std::vector<WebKitWebView*>& views);

 private:
  enum class Stage { Answering, Working, Finished };
  struct Page {
    GObjectPtr<WebKitWebView> view;
    Stage stage = Stage::Answering;
  };

  Page* page_of(GObject* view);
  void answered(Page& page, bool working);
  void finished(Page& page);
  void wait(std::chrono::milliseconds patience);
  void end();
  static void on_answer(GObject* view, GAsyncResult* result, gpointer self);
  static void on_work_done(GObject* view, GAsyncResult* result, gpointer self);

  BridgeNames bridge_;
  std::function<void()> done_;
  ExitPatience patience_;
  std::vector<Page> pages_;
  GObjectPtr<GCancellable> cancellable_;
  guint timer_ = 0;
  bool ended_ = false;
};

}  // namespace shell
