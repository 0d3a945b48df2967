// The web view's own menu on a right click. Ours are application windows, not a
// browser: Back, Forward, Stop, Reload and Inspect have no place there (a reload
// throws away the page's state mid-work, an add still being saved, an open dialog).
// A text field keeps its editing menu (cut, copy, paste, select all, spelling when
// it is on, input methods); anywhere else a right click opens no menu of the view's
// own. A page that shows a menu of its own takes the right click before the view
// asks (it cancels the contextmenu event), so its menu is untouched by this.
#pragma once

#include <webkit2/webkit2.h>

namespace shell {

// Whether a stock action belongs to a text field's editing menu.
bool is_editing_action(WebKitContextMenuAction action);

// Leaves only the editing items (and the separators between them) in `menu`;
// false when none is left.
bool keep_editing_items(WebKitContextMenu* menu);

// The view's "context-menu" handler: TRUE (no menu) unless the click was on an
// editable element whose menu still holds an editing item.
gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event, WebKitHitTestResult* hit,
                         gpointer data);

}  // namespace shell
