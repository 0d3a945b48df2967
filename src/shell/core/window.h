// A top-level window with its web view, behind an interface so that hooks and
// commands can be tested against a fake. The GTK/WebKit form is GtkShellWindow.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/config.h"
#include "shell/geometry.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace shell {

enum class Theme { Light, Dark };

// PageLoaded: the window's page has started anew (a load committed, a reload after
// its web process ended); what the page before it left with the program goes.
enum class WindowEventKind { CloseRequested, Resized, Moved, Focused, Unfocused, Destroyed, PageLoaded };

// Handed to the window-event hook. For CloseRequested the hook may call
// prevent_close(); otherwise the window is destroyed.
struct WindowEvent {
  WindowEventKind kind;
  Size size;       // Resized
  Point position;  // Moved
  bool close_prevented = false;
  void prevent_close() { close_prevented = true; }
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;

  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void minimize() = 0;
  virtual void unminimize() = 0;
  virtual void maximize() = 0;
  virtual void unmaximize() = 0;
  virtual void toggle_maximize() = 0;
  virtual void set_focus() = 0;
  virtual void start_dragging() = 0;  // moves the window with the pointer held down
  virtual void request_close() = 0;   // as if the user closed it: the window-event hook decides
  virtual void set_fullscreen(bool on) = 0;
  virtual void set_always_on_top(bool on) = 0;
  virtual void set_title(const std::string& title) = 0;
  virtual void set_size(Size physical) = 0;
  virtual void set_position(Point physical) = 0;
  // Light or dark title/colour for this window only; nullopt follows the system.
  virtual void set_theme(std::optional<Theme> theme) = 0;

  virtual bool is_visible() const = 0;
  virtual bool is_focused() const = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_minimized() const = 0;
  virtual bool is_fullscreen() const = 0;
  virtual bool is_decorated() const = 0;
  virtual bool is_resizable() const = 0;
  virtual bool is_always_on_top() const = 0;
  virtual Point outer_position() const = 0;
  virtual Point inner_position() const = 0;
  virtual Size outer_size() const = 0;
  virtual Size inner_size() const = 0;
  virtual double scale_factor() const = 0;
  // The smallest size the window is made to keep, in logical pixels ({} for none).
  virtual Size minimum_size() const { return {}; }
  virtual std::string title() const = 0;
  virtual Theme theme() const = 0;
  virtual std::optional<Monitor> current_monitor() const = 0;

  // The native objects, for platform code (tray, shortcut, drawer look). Null in fakes.
  virtual GtkWindow* gtk_window() const { return nullptr; }
  virtual WebKitWebView* web_view() const { return nullptr; }
};

}  // namespace shell
