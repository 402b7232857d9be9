/*
 * Maps built-in keys to Builtin values and back through one constant table, and offers the table's
 * keys as a list fixed at compile time.
 */
#include "platform/builtins.hpp"

#include <array>
#include <utility>

namespace forge::platform {

namespace {

// The order of the entries here is the order in which offered_builtin_keys lists the keys.
constexpr std::array<std::pair<std::string_view, Builtin>, 10> table{{
    {"event:listen", Builtin::EventListen},
    {"event:unlisten", Builtin::EventUnlisten},
    {"window:show", Builtin::WindowShow},
    {"window:set_focus", Builtin::WindowSetFocus},
    {"window:minimize", Builtin::WindowMinimize},
    {"window:toggle_maximize", Builtin::WindowToggleMaximize},
    {"window:internal_toggle_maximize", Builtin::WindowInternalToggleMaximize},
    {"window:close", Builtin::WindowClose},
    {"window:is_maximized", Builtin::WindowIsMaximized},
    {"window:start_dragging", Builtin::WindowStartDragging},
}};

// Built once at compile time from the table, so offered_builtin_keys returns a span over static
// storage with no allocation.
constexpr std::array<std::string_view, table.size()> keys = [] {
  std::array<std::string_view, table.size()> out{};
  for (size_t i = 0; i < table.size(); ++i) out[i] = table[i].first;
  return out;
}();

}  // namespace

std::span<const std::string_view> offered_builtin_keys() { return keys; }

// Compares the key exactly against each entry in turn; an unknown key gives nullopt.
std::optional<Builtin> builtin_from_key(std::string_view key) {
  for (const auto& [name, builtin] : table)
    if (name == key) return builtin;
  return std::nullopt;
}

// A value not found in the table gives an empty view.
std::string_view builtin_key(Builtin builtin) {
  for (const auto& [name, b] : table)
    if (b == builtin) return name;
  return {};
}

}  // namespace forge::platform
