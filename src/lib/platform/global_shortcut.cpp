/*
 * Registers a system-wide key combination on an X11 display and reports each press and release to
 * a handler. parse_accelerator turns text such as "Ctrl+Shift+K" into a modifier mask and a
 * keysym. grab maps the keysym to a keycode, grabs it on the root window under every combination
 * of CapsLock and NumLock, and installs a GDK filter that routes root-window events to on_event.
 * on_event matches the key and its modifiers and folds auto-repeat, so the handler sees one press
 * and one release per hold. The destructor removes the filter and ungrabs the key.
 */
#include "lib/platform/global_shortcut.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <vector>

namespace brisklist::desktop {
namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// NumLock is not always Mod2: look it up in the modifier mapping.
unsigned int num_lock_mask(Display* display) {
  unsigned int mask = 0;
  KeyCode num_lock = XKeysymToKeycode(display, XK_Num_Lock);
  XModifierKeymap* map = XGetModifierMapping(display);
  if (!map) return Mod2Mask;
  for (int mod = 0; mod < 8; ++mod)
    for (int k = 0; k < map->max_keypermod; ++k)
      if (num_lock != 0 && map->modifiermap[mod * map->max_keypermod + k] == num_lock) mask = 1u << mod;
  XFreeModifiermap(map);
  return mask ? mask : Mod2Mask;
}

// Grabbing all four variants makes the shortcut fire whether CapsLock and NumLock are on or off.
std::vector<unsigned int> lock_variants(unsigned int num_lock) { return {0, LockMask, num_lock, LockMask | num_lock}; }

}  // namespace

shell::Result<Accelerator> parse_accelerator(const std::string& text) {
  Accelerator acc;
  std::stringstream parts(text);
  std::string part;
  std::vector<std::string> tokens;
  while (std::getline(parts, part, '+')) tokens.push_back(part);
  if (tokens.empty()) return shell::fail("invalid shortcut \"" + text + "\"");
  // Every token but the last is a modifier, matched regardless of case. For example, "ctrl+Alt+F5"
  // gives ControlMask|Mod1Mask and the key "F5".
  for (size_t i = 0; i + 1 < tokens.size(); ++i) {
    std::string m = lower(tokens[i]);
    if (m == "ctrl" || m == "control") acc.modifiers |= ControlMask;
    else if (m == "shift") acc.modifiers |= ShiftMask;
    else if (m == "alt") acc.modifiers |= Mod1Mask;
    else if (m == "super" || m == "meta" || m == "cmd") acc.modifiers |= Mod4Mask;
    else return shell::fail("invalid shortcut modifier \"" + tokens[i] + "\"");
  }
  const std::string& key = tokens.back();
  // A single letter or digit is lowercased, so "K" and "k" give the same keysym. Longer names go
  // to XStringToKeysym exactly as written.
  if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]))) {
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
    acc.keysym = static_cast<unsigned long>(c);  // Latin-1 keysyms equal their characters
  } else {
    KeySym sym = XStringToKeysym(key.c_str());
    if (sym == NoSymbol) return shell::fail("invalid shortcut key \"" + key + "\"");
    acc.keysym = sym;
  }
  return acc;
}

GlobalShortcut::GlobalShortcut(GdkDisplay* display, std::string text, KeyCode keycode, unsigned int modifiers,
                               Handler handler)
    : display_(display),
      text_(std::move(text)),
      keycode_(keycode),
      modifiers_(modifiers),
      ignored_mask_(LockMask | num_lock_mask(GDK_DISPLAY_XDISPLAY(display))),
      handler_(std::move(handler)) {}

shell::Result<std::unique_ptr<GlobalShortcut>> GlobalShortcut::grab(GdkDisplay* display, const std::string& text,
                                                                    Handler handler) {
  if (!display || !GDK_IS_X11_DISPLAY(display)) return shell::fail("global shortcuts need an X11 display");
  auto parsed = parse_accelerator(text);
  if (!parsed) return shell::fail(parsed.error());
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  KeyCode keycode = XKeysymToKeycode(xdisplay, parsed.value().keysym);
  // A keycode of 0 means the current keymap has no key for this keysym.
  if (keycode == 0) return shell::fail("no key for shortcut \"" + text + "\"");

  std::unique_ptr<GlobalShortcut> shortcut(
      new GlobalShortcut(display, text, keycode, parsed.value().modifiers, std::move(handler)));
  Window root = DefaultRootWindow(xdisplay);
  // Recovers the NumLock mask that the constructor folded into ignored_mask_.
  unsigned int num_lock = shortcut->ignored_mask_ & ~LockMask;

  // A grab held by another client is only reported asynchronously as BadAccess;
  // the trap syncs and tells us.
  gdk_x11_display_error_trap_push(display);
  for (unsigned int variant : lock_variants(num_lock))
    XGrabKey(xdisplay, keycode, shortcut->modifiers_ | variant, root, False, GrabModeAsync, GrabModeAsync);
  // On any error, the variants that did succeed are released again, and errors from the ones that
  // failed are ignored. keycode_ 0 then makes the destructor skip the ungrab.
  if (gdk_x11_display_error_trap_pop(display) != 0) {
    gdk_x11_display_error_trap_push(display);
    for (unsigned int variant : lock_variants(num_lock))
      XUngrabKey(xdisplay, keycode, shortcut->modifiers_ | variant, root);
    gdk_x11_display_error_trap_pop_ignored(display);
    shortcut->keycode_ = 0;  // nothing of ours to release
    return shell::fail("shortcut \"" + text + "\" is held by another program");
  }

  // With detectable auto-repeat a held key sends presses without releases in between.
  Bool supported = False;
  // Whether the request was honoured is not checked; on_event handles both kinds of repeat.
  XkbSetDetectableAutoRepeat(xdisplay, True, &supported);
  // The filter holds a raw pointer, and the destructor removes it, so the filter never outlives
  // the object.
  gdk_window_add_filter(gdk_get_default_root_window(), &GlobalShortcut::filter, shortcut.get());
  return shortcut;
}

GlobalShortcut::~GlobalShortcut() {
  // keycode_ is 0 only after a failed grab, when there is no filter and no grab to release.
  if (keycode_ == 0) return;
  gdk_window_remove_filter(gdk_get_default_root_window(), &GlobalShortcut::filter, this);
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display_);
  gdk_x11_display_error_trap_push(display_);
  for (unsigned int variant : lock_variants(ignored_mask_ & ~LockMask))
    XUngrabKey(xdisplay, keycode_, modifiers_ | variant, DefaultRootWindow(xdisplay));
  // Syncs, so the key is free for other programs as soon as we return.
  if (gdk_x11_display_error_trap_pop(display_) != 0) return;  // already released by the server
}

GdkFilterReturn GlobalShortcut::filter(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  return static_cast<GlobalShortcut*>(self)->on_event(static_cast<XEvent*>(xevent));
}

GdkFilterReturn GlobalShortcut::on_event(XEvent* event) {
  if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
  const XKeyEvent& key = event->xkey;
  if (key.keycode != keycode_) return GDK_FILTER_CONTINUE;
  // Locks and any modifier outside the four are dropped, and the rest must match exactly:
  // Ctrl+Shift+K does not trigger a Ctrl+K shortcut.
  unsigned int state = key.state & ~ignored_mask_ & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
  // A release while the key is held passes even if the modifiers changed, for example when Ctrl is
  // let go before K, so the handler always gets its release.
  if (state != modifiers_ && !(event->type == KeyRelease && held_)) return GDK_FILTER_CONTINUE;

  if (event->type == KeyPress) {
    if (held_) return GDK_FILTER_REMOVE;  // auto-repeat
    held_ = true;
    handler_(KeyAction::Press);
    return GDK_FILTER_REMOVE;
  }

  // Without detectable auto-repeat the server sends a release immediately
  // followed by a press with the same time stamp for every repeat.
  Display* xdisplay = key.display;
  // A release followed by a press of the same key with the same time stamp is a repeat. That
  // release is dropped, and held_ stays true, so the next press is dropped too.
  if (XEventsQueued(xdisplay, QueuedAfterReading)) {
    XEvent next;
    XPeekEvent(xdisplay, &next);
    if (next.type == KeyPress && next.xkey.keycode == key.keycode && next.xkey.time == key.time)
      return GDK_FILTER_REMOVE;
  }
  held_ = false;
  handler_(KeyAction::Release);
  return GDK_FILTER_REMOVE;
}

// Tries each text in order and returns the first that grabs. The failure texts are joined with ";
// ", and an empty list fails with its own text.
shell::Result<std::unique_ptr<GlobalShortcut>> grab_first_available(GdkDisplay* display,
                                                                    const std::vector<std::string>& texts,
                                                                    const GlobalShortcut::Handler& handler) {
  std::string errors;
  for (const auto& text : texts) {
    auto grabbed = GlobalShortcut::grab(display, text, handler);
    if (grabbed) return grabbed;
    errors += (errors.empty() ? "" : "; ") + grabbed.error();
  }
  return shell::fail(errors.empty() ? "no shortcut to register" : errors);
}

}  // namespace brisklist::desktop
