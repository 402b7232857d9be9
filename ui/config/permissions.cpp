#include "ui/config/permissions.hpp"

#include <algorithm>
#include <span>

namespace forge::ui {

namespace {

// What each window's pages are granted. The main window: listening to events and the window
// operations of its own title bar (show, focus, minimise, maximise, close, the maximised state,
// moving by the drag region and its double click). The update window: listening to events,
// showing and focusing itself.
constexpr std::string_view main_grants[] = {
    "event:listen",      "event:unlisten",        "window:close",
    "window:minimize",   "window:toggle_maximize", "window:internal_toggle_maximize",
    "window:is_maximized", "window:start_dragging", "window:show",
    "window:set_focus",
};
constexpr std::string_view update_grants[] = {
    "event:listen",
    "event:unlisten",
    "window:show",
    "window:set_focus",
};

struct WindowGrants {
  std::string_view label;
  std::span<const std::string_view> keys;
};
constexpr WindowGrants grants[] = {{"main", main_grants}, {"update", update_grants}};

}  // namespace

const std::map<std::string, std::vector<std::string>, std::less<>>& permission_table() {
  static const auto table = [] {
    std::map<std::string, std::vector<std::string>, std::less<>> out;
    for (const auto& window : grants)
      for (auto key : window.keys) out[std::string(key)].emplace_back(window.label);
    return out;
  }();
  return table;
}

bool allow_builtin(std::string_view key, std::string_view window_label, bool local) {
  if (!local) return false;  // no remote page is ever granted anything
  const auto& table = permission_table();
  auto it = table.find(key);
  if (it == table.end()) return false;
  return std::find(it->second.begin(), it->second.end(), window_label) != it->second.end();
}

}  // namespace forge::ui
