#include "platform/linux/reload_guard.hpp"

#include <vector>

namespace forge::platform {

namespace {

gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer) {
  // TRUE ends the signal before WebKit's own handler: neither WebKit nor the page gets the key.
  return is_reload_key(event->keyval, static_cast<GdkModifierType>(event->state)) ? TRUE : FALSE;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer) {
  // Outside a text field there is no menu at all.
  if (!webkit_hit_test_result_context_is_editable(hit)) return TRUE;
  remove_navigation_items(menu);
  return FALSE;
}

bool is_navigation_menu_action(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool is_reload_key(guint keyval, GdkModifierType state) {
  if (keyval == GDK_KEY_F5) return true;
  const bool control = (state & GDK_CONTROL_MASK) != 0;
  const bool other = (state & (GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK | GDK_HYPER_MASK)) != 0;
  return control && !other && gdk_keyval_to_lower(keyval) == GDK_KEY_r;
}

void remove_navigation_items(WebKitContextMenu* menu) {
  // Collected first: removing an item changes the list being walked.
  std::vector<WebKitContextMenuItem*> drop;
  for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
    auto* entry = static_cast<WebKitContextMenuItem*>(item->data);
    if (is_navigation_menu_action(webkit_context_menu_item_get_stock_action(entry))) drop.push_back(entry);
  }
  for (auto* entry : drop) webkit_context_menu_remove(menu, entry);
}

void guard_against_reload(WebKitWebView* view) {
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace forge::platform
