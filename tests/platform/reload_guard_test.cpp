// Which keys and context-menu entries the windows refuse, so that a page is never reloaded.
#include <gtest/gtest.h>

#include <vector>

#include "platform/linux/reload_guard.hpp"

namespace {

using forge::platform::remove_navigation_items;
using forge::platform::is_reload_key;

TEST(ReloadGuard, TheReloadKeysAndNoOthers) {
  // Combining masks with | yields a plain integer, so each case is cast back to GdkModifierType.
  const auto mods = [](unsigned m) { return static_cast<GdkModifierType>(m); };
  struct Case {
    guint keyval;
    unsigned state;
    bool reload;
  };
  // F5 counts with any modifier shown. Ctrl+R counts with Shift, Num Lock (MOD2) or Caps Lock
  // (LOCK) added. Adding Alt (MOD1), or leaving out Ctrl, makes it an ordinary key.
  const Case cases[] = {
      {GDK_KEY_F5, 0, true},
      {GDK_KEY_F5, GDK_CONTROL_MASK, true},
      {GDK_KEY_F5, GDK_SHIFT_MASK, true},
      {GDK_KEY_r, GDK_CONTROL_MASK, true},
      {GDK_KEY_R, GDK_CONTROL_MASK | GDK_SHIFT_MASK, true},
      {GDK_KEY_r, GDK_CONTROL_MASK | GDK_MOD2_MASK, true},  // with Num Lock on
      {GDK_KEY_R, GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_LOCK_MASK, true},
      {GDK_KEY_r, 0, false},  // typing in a field
      {GDK_KEY_R, GDK_SHIFT_MASK, false},
      {GDK_KEY_r, GDK_CONTROL_MASK | GDK_MOD1_MASK, false},
      {GDK_KEY_F4, 0, false},
      {GDK_KEY_F6, 0, false},
      {GDK_KEY_c, GDK_CONTROL_MASK, false},
      {GDK_KEY_v, GDK_CONTROL_MASK, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_reload_key(c.keyval, mods(c.state)), c.reload) << gdk_keyval_name(c.keyval) << " state " << c.state;
}

// A text field keeps its menu for copy and paste, without the entries that navigate.
TEST(ReloadGuard, ATextFieldsMenuLosesItsNavigationEntries) {
  WebKitContextMenu* menu = webkit_context_menu_new();
  // Reload appears twice, so every occurrence must go, not just the first, and the remaining
  // entries keep their order.
  for (auto action : {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
                      WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
                      WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
                      WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, WEBKIT_CONTEXT_MENU_ACTION_RELOAD})
    webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(action));
  remove_navigation_items(menu);
  std::vector<WebKitContextMenuAction> left;
  // Collects the stock action of each item left in the menu, in order.
  for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next)
    left.push_back(webkit_context_menu_item_get_stock_action(static_cast<WebKitContextMenuItem*>(item->data)));
  EXPECT_EQ(left, (std::vector<WebKitContextMenuAction>{WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
                                                        WEBKIT_CONTEXT_MENU_ACTION_PASTE,
                                                        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}));
  g_object_unref(menu);
}

}  // namespace
