#include "lib/drawer_watch.h"

#include "lib/setup.h"
#include "shell/result.h"

namespace brisklist {

void DrawerWatch::arm(std::optional<EdgeZone> zone, bool timers) {
  zone_ = zone;
  last_hot_.reset();
  last_fullscreen_.reset();
  if (!zone_) {
    hover_timer_.stop();
    fullscreen_timer_.stop();
    return;
  }
  // The first answers at once: a panel that closes with the cursor already off
  // the zone may open by hover again as soon as the cursor comes back.
  hover_pass();
  fullscreen_pass();
  if (!timers) return;
  hover_timer_.start(kHoverPollMs, &DrawerWatch::on_hover, this);
  fullscreen_timer_.start(kFullscreenPollMs, &DrawerWatch::on_fullscreen, this);
}

void DrawerWatch::hover_pass() {
  if (!zone_) return;
  shell::Window* drawer = app_.window(kDrawerLabel);
  if (!drawer || !drawer->is_visible()) return;
  const auto [x, y] = platform_->cursor_position();
  tell(kHotZoneEvent, zone_->contains(x, y), last_hot_);
}

void DrawerWatch::fullscreen_pass() {
  if (!zone_) return;
  tell(kFullscreenEvent, platform_->foreground_fullscreen(), last_fullscreen_);
}

void DrawerWatch::tell(const char* event, bool answer, std::optional<bool>& last) {
  if (last == answer) return;
  last = answer;
  shell::best_effort([&] { app_.emit_to(kDrawerLabel, event, shell::Json(answer)); });
}

gboolean DrawerWatch::on_hover(gpointer self) {
  static_cast<DrawerWatch*>(self)->hover_pass();
  return G_SOURCE_CONTINUE;
}

gboolean DrawerWatch::on_fullscreen(gpointer self) {
  static_cast<DrawerWatch*>(self)->fullscreen_pass();
  return G_SOURCE_CONTINUE;
}

}  // namespace brisklist
