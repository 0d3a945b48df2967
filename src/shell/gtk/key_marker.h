// A marker key: a key press that we put into a web view's own key path behind the
// keys already on their way to the page, to learn when the page has handled them.
//
// WebKit sends a view's key events to its web process one at a time, each once the
// page has handled the one before, while a script run from here goes at once and
// pointer events go on a queue of their own. A key that no keyboard makes (VoidSymbol
// with every modifier held and no hardware key code, which the page sees as
// "Unidentified" with Shift, Control, Alt and Meta) therefore reaches the page only
// once every key sent before it has been handled. The page learns of it through
// `marker_wait_script`, which takes the marker (it goes no further) or, when none
// comes (an input method that kept it), gives up once no input has come for a while;
// a marker that still comes after that is marked handled, as WebKit would otherwise
// hand it back to GTK as a key the page left alone.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <string>

namespace shell {

// A key press handed straight to the view's own key handler, so it reaches the page
// behind the input already queued for it, shown or hidden; false (nothing sent) when
// the view has no window to address it to.
bool send_key_press(WebKitWebView* view, guint keyval, GdkModifierType modifiers);

// Sends the marker key; false when the view takes no keys (no window, no keyboard).
bool send_marker(WebKitWebView* view);

// Whether the view can take the marker now.
bool takes_keys(WebKitWebView* view);

// A statement for the body of an async page function: it resolves once the marker
// has come (taken in the capture phase on `window`, before the page's own listeners
// that come later), or once no key or input event has come for `quiet`. Run it
// before the marker is sent, so that the marker finds it listening.
std::string marker_wait_script(std::chrono::milliseconds quiet);

}  // namespace shell
