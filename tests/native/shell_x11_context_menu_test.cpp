// What is left of the web view's own menu on a right click in a text field: the
// editing items, with separators only between them.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "shell/context_menu.h"
#include "shell/glib_ptr.h"

namespace shell {
namespace {

// The menu's items as names: the stock action's number, or "-" for a separator.
std::vector<std::string> names(WebKitContextMenu* menu) {
  // Walks the menu's items in order, separators included, so the result can be compared directly
  // with a case's expected list.
  std::vector<std::string> out;
  for (GList* it = webkit_context_menu_get_items(menu); it; it = it->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(it->data);
    // A separator becomes "-" and a stock item becomes its action's integer value, the same text
    // that name() produces for the expected entries.
    out.push_back(webkit_context_menu_item_is_separator(item)
                      ? "-"
                      : std::to_string(int(webkit_context_menu_item_get_stock_action(item))));
  }
  return out;
}

// Gives the text that names() produces for a stock item, so expected lists can be written from
// action constants.
std::string name(WebKitContextMenuAction action) { return std::to_string(int(action)); }

// A menu of stock items; WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION stands for a separator.
GObjectPtr<WebKitContextMenu> menu_of(const std::vector<WebKitContextMenuAction>& actions) {
  GObjectPtr<WebKitContextMenu> menu(webkit_context_menu_new());
  for (auto action : actions) {
    // A kSeparator entry is appended as a separator item, not a stock item; for example, {CUT,
    // kSeparator, PASTE} gives three items with a separator in the middle.
    webkit_context_menu_append(menu.get(), action == WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION
                                               ? webkit_context_menu_item_new_separator()
                                               : webkit_context_menu_item_new_from_stock_action(action));
  }
  return menu;
}

constexpr auto kSeparator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;

TEST(ContextMenu, AFieldKeepsItsEditingItemsAndNothingOfABrowser) {
  // `given` is the menu built before filtering, and `left` is the names expected afterwards; an
  // empty `left` means nothing should remain.
  struct Case {
    const char* what;
    std::vector<WebKitContextMenuAction> given;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"a field's menu with the navigation items around it",
       {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, WEBKIT_CONTEXT_MENU_ACTION_STOP,
        WEBKIT_CONTEXT_MENU_ACTION_RELOAD, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
       {name(WEBKIT_CONTEXT_MENU_ACTION_CUT), name(WEBKIT_CONTEXT_MENU_ACTION_COPY),
        name(WEBKIT_CONTEXT_MENU_ACTION_PASTE), "-", name(WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL)}},
      {"spelling guesses stay, one separator between the groups",
       {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE},
       {name(WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS), "-", name(WEBKIT_CONTEXT_MENU_ACTION_PASTE)}},
      {"nothing to edit",
       {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK},
       {}},
  };
  for (const auto& c : cases) {
    auto menu = menu_of(c.given);
    // keep_editing_items must return true exactly when some items remain; in the third case it
    // should return false and leave the menu empty.
    EXPECT_EQ(keep_editing_items(menu.get()), !c.left.empty()) << c.what;
    // Reads the same menu after the call, so the filtering must happen in place; in the second
    // case five items become the guess, "-" and paste.
    EXPECT_EQ(names(menu.get()), c.left) << c.what;
  }
}

}  // namespace
}  // namespace shell
