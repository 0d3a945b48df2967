/*
 * Implements DesktopPlatform for X11 by handing each request to the desktop helpers and keeping
 * the objects they return, so the grabbed shortcut and the color-scheme follower live exactly as
 * long as the platform. SIGTERM and SIGINT reach the stored terminate handler through GLib Unix
 * signal sources, which run on the main loop, and the destructor removes those sources.
 */
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>

#include "lib/color_scheme.h"
#include "lib/desktop_platform.h"
#include "lib/platform/global_shortcut.h"
#include "lib/platform/screen_queries.h"

namespace brisklist {
namespace {

class X11Platform final : public DesktopPlatform {
 public:
  ~X11Platform() override {
    // These sources were added by on_terminate with this as their data; removing them keeps
    // on_signal from running on a destroyed object.
    for (guint id : signal_sources_) g_source_remove(id);
  }

  std::optional<std::string> register_shortcut(const std::vector<std::string>& texts,
                                               std::function<void(desktop::KeyAction)> on_key) override {
    auto grabbed = desktop::grab_first_available(gdk_display_get_default(), texts, std::move(on_key));
    // When no text can be grabbed, the previously held shortcut stays in place and nullopt is
    // returned.
    if (!grabbed) return std::nullopt;
    shortcut_ = std::move(grabbed.value());
    return shortcut_->text();
  }

  shell::Result<std::unique_ptr<desktop::Tray>> create_tray(desktop::TraySettings settings) override {
    return desktop::Tray::create(std::move(settings));
  }

  std::array<int, 2> cursor_position() override { return desktop::cursor_position(xdisplay()); }

  bool foreground_fullscreen() override {
    return desktop::foreground_fullscreen(xdisplay(), desktop::physical_monitors());
  }

  void follow_desktop_color_scheme(std::function<void(std::optional<bool>)> on_change) override {
    color_scheme_ = desktop::follow_color_scheme(std::move(on_change));
  }

  void on_terminate(std::function<void()> handler) override {
    terminate_ = std::move(handler);
    // Each call adds two more sources, one per signal; all of them call whatever handler was
    // stored last.
    for (int sig : {SIGTERM, SIGINT}) signal_sources_.push_back(g_unix_signal_add(sig, &X11Platform::on_signal, this));
  }

 private:
  static Display* xdisplay() {
    GdkDisplay* display = gdk_display_get_default();
    // Null when there is no default display or it is not an X11 one; the helpers receive that null
    // as it is.
    return display && GDK_IS_X11_DISPLAY(display) ? GDK_DISPLAY_XDISPLAY(display) : nullptr;
  }
  static gboolean on_signal(gpointer self) {
    auto* platform = static_cast<X11Platform*>(self);
    if (platform->terminate_) platform->terminate_();
    // Keeping the source lets a second signal reach the handler too.
    return G_SOURCE_CONTINUE;
  }

  std::unique_ptr<desktop::GlobalShortcut> shortcut_;
  std::unique_ptr<desktop::ColorSchemeFollower> color_scheme_;
  std::function<void()> terminate_;
  std::vector<guint> signal_sources_;
};

}  // namespace

std::shared_ptr<DesktopPlatform> make_x11_platform() { return std::make_shared<X11Platform>(); }

}  // namespace brisklist
