// A page reload would lose what only the page knows (its download queue, while the core goes on
// installing), so the windows offer no way to reload: the reload keys are swallowed before the
// webview sees them, and the webview's context menu, which offers Reload, appears only in text
// fields (for copy and paste), without its navigation entries.
#pragma once

#include <webkit2/webkit2.h>

namespace forge::platform {

// F5 (with any modifiers), Ctrl+R and Ctrl+Shift+R.
bool is_reload_key(guint keyval, GdkModifierType state);
// Takes back, forward, stop and reload out of a menu that is shown.
void remove_navigation_items(WebKitContextMenu* menu);

// Connects both guards to `view`.
void guard_against_reload(WebKitWebView* view);

}  // namespace forge::platform
