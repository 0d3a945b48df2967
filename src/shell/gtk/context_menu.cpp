/*
 * Trims the web view's right-click menu. on_context_menu lets WebKit show no menu (returns TRUE)
 * unless the click hit an editable element. For such a click, keep_editing_items removes every
 * item that is_editing_action does not accept, in place, and reports whether any item is left; the
 * menu is shown only then.
 */
#include "shell/context_menu.h"

#include <vector>

namespace shell {

bool is_editing_action(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI: return true;
    default: return false;
  }
}

bool keep_editing_items(WebKitContextMenu* menu) {
  // Collected first: removing an item while walking the menu's list would cut it.
  std::vector<WebKitContextMenuItem*> items;
  for (GList* it = webkit_context_menu_get_items(menu); it; it = it->next) {
    items.push_back(WEBKIT_CONTEXT_MENU_ITEM(it->data));
  }
  // Set once any editing item is kept; separators seen before that point are removed, so the menu
  // never starts with one.
  bool kept_any = false;
  WebKitContextMenuItem* separator = nullptr;  // one kept only between two kept items
  for (WebKitContextMenuItem* item : items) {
    if (webkit_context_menu_item_is_separator(item)) {
      // A separator is held rather than kept outright and is removed if another separator comes
      // while it is held; an editing item after it clears the hold, which keeps it.
      if (!kept_any || separator) webkit_context_menu_remove(menu, item);
      else separator = item;
    } else if (is_editing_action(webkit_context_menu_item_get_stock_action(item))) {
      kept_any = true;
      separator = nullptr;
    } else {
      webkit_context_menu_remove(menu, item);
    }
  }
  // A separator still held here has no editing item after it. For example, Copy, sep1, Reload,
  // sep2: sep1 is held, Reload is removed, sep2 goes as a second separator, and sep1 goes here,
  // leaving Copy.
  if (separator) webkit_context_menu_remove(menu, separator);
  return kept_any;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer) {
  if (!hit || !webkit_hit_test_result_context_is_editable(hit)) return TRUE;
  // FALSE lets WebKit show the trimmed menu; TRUE cancels it when nothing editing is left, so no
  // empty menu appears.
  return keep_editing_items(menu) ? FALSE : TRUE;
}

}  // namespace shell
