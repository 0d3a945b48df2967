// The quick panel's questions at rest, answered on the UI thread: is the pointer
// on the hot zone at the screen's edge, and is a full-screen program in front.
//
// Design note. The panel's page used to ask both itself, four and one times a
// second, each a round trip from the page to this process and back plus a wake-up
// of the page's script; at rest that was most of what the program cost. Here each
// question is one X request on a timer of the same period, and the page hears only
// a change of the answer (and the first answer after each arming), so a resting
// panel costs the page nothing. The page arms the watch whenever its panel is
// collapsed and stops it while the panel is open or switched off; arming again
// forgets the last answers and answers at once, so the page hears the state as
// it is now.
#pragma once

#include <glib.h>

#include <memory>
#include <optional>

#include "lib/desktop_platform.h"
#include "shell/app.h"

namespace brisklist {

// The hot zone in physical pixels of the virtual desktop; every bound inclusive.
struct EdgeZone {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool contains(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

// Events to the quick panel's window; payload true or false.
inline constexpr const char* kHotZoneEvent = "drawer-hot-zone";
inline constexpr const char* kFullscreenEvent = "drawer-fullscreen";

// Periods of the two questions: the same as the page's polls had.
inline constexpr guint kHoverPollMs = 250;
inline constexpr guint kFullscreenPollMs = 900;

// A GLib timeout removed with its owner.
class TimeoutSource {
 public:
  TimeoutSource() = default;
  TimeoutSource(const TimeoutSource&) = delete;
  TimeoutSource& operator=(const TimeoutSource&) = delete;
  ~TimeoutSource() { stop(); }
  void start(guint period_ms, GSourceFunc tick, gpointer data) {
    stop();
    id_ = g_timeout_add(period_ms, tick, data);
  }
  void stop() {
    if (id_ != 0) g_source_remove(id_);
    id_ = 0;
  }
  bool running() const { return id_ != 0; }

 private:
  guint id_ = 0;
};

class DrawerWatch {
 public:
  DrawerWatch(shell::App& app, std::shared_ptr<DesktopPlatform> platform) : app_(app), platform_(std::move(platform)) {}
  DrawerWatch(const DrawerWatch&) = delete;
  DrawerWatch& operator=(const DrawerWatch&) = delete;

  // Starts watching this zone (and the full screen) afresh with one pass of each
  // at once, or stops with nothing. `timers` false leaves the later passes to the
  // caller (tests).
  void arm(std::optional<EdgeZone> zone, bool timers = true);
  bool armed() const { return zone_.has_value(); }

  // One pass of each question. The hot zone is asked only while the panel's window
  // is shown: a hidden panel has no strip to rest on.
  void hover_pass();
  void fullscreen_pass();

 private:
  static gboolean on_hover(gpointer self);
  static gboolean on_fullscreen(gpointer self);
  void tell(const char* event, bool answer, std::optional<bool>& last);

  shell::App& app_;
  std::shared_ptr<DesktopPlatform> platform_;
  std::optional<EdgeZone> zone_;
  std::optional<bool> last_hot_, last_fullscreen_;
  TimeoutSource hover_timer_, fullscreen_timer_;
};

}  // namespace brisklist
