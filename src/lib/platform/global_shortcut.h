// A system-wide key combination grabbed on the X root window.
#pragma once

#include <X11/Xlib.h>
#include <gdk/gdk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/platform/key_action.h"
#include "shell/result.h"

namespace brisklist::desktop {

struct Accelerator {
  unsigned int modifiers = 0;  // X modifier mask (ControlMask, ShiftMask, Mod1Mask, Mod4Mask)
  unsigned long keysym = 0;
};

// Parses "Ctrl+Shift+L": modifiers and one key joined by "+", case-blind.
shell::Result<Accelerator> parse_accelerator(const std::string& text);

class GlobalShortcut {
 public:
  // Called on a press and on the release; a held key's auto-repeat gives no
  // further presses.
  using Handler = std::function<void(KeyAction)>;

  // Grabs the combination with every Lock/NumLock variant. Fails when another
  // client already holds it (the X server answers BadAccess) or the text does
  // not parse; nothing stays grabbed then.
  static shell::Result<std::unique_ptr<GlobalShortcut>> grab(GdkDisplay* display, const std::string& text,
                                                             Handler handler);

  ~GlobalShortcut();
  GlobalShortcut(const GlobalShortcut&) = delete;
  GlobalShortcut& operator=(const GlobalShortcut&) = delete;

  const std::string& text() const { return text_; }

 private:
  GlobalShortcut(GdkDisplay* display, std::string text, KeyCode keycode, unsigned int modifiers, Handler handler);
  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent* event, gpointer self);
  GdkFilterReturn on_event(XEvent* event);

  GdkDisplay* display_;
  std::string text_;
  KeyCode keycode_;
  unsigned int modifiers_;
  unsigned int ignored_mask_;
  Handler handler_;
  bool held_ = false;
};

// Grabs the first combination of `texts` that no other client holds; an error
// when none could be grabbed. At most one combination is ever grabbed.
shell::Result<std::unique_ptr<GlobalShortcut>> grab_first_available(GdkDisplay* display,
                                                                    const std::vector<std::string>& texts,
                                                                    const GlobalShortcut::Handler& handler);

}  // namespace brisklist::desktop
