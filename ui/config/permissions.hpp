// Which window's pages may call which of the host's built-in commands. The application's own
// commands are not in the table: every local page may call them, in either window.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace forge::ui {

// Command key ("window:show") to the labels of the windows whose local pages may call it.
const std::map<std::string, std::vector<std::string>, std::less<>>& permission_table();

// The check of one call: allowed only for a local page of a window the key is granted to.
bool allow_builtin(std::string_view key, std::string_view window_label, bool local);

}  // namespace forge::ui
