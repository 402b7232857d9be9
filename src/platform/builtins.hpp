// The host's built-in commands: the window and event operations a page may call in place of an
// application command. A built-in is named by its key "group:command"; every call is checked
// against the window permissions before it runs.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace forge::platform {

enum class Builtin {
  EventListen,
  EventUnlisten,
  WindowShow,
  WindowSetFocus,
  WindowMinimize,
  WindowToggleMaximize,
  WindowInternalToggleMaximize,
  WindowClose,
  WindowIsMaximized,
  WindowStartDragging,
};

// Every key this host offers, e.g. "window:show", "event:listen".
std::span<const std::string_view> offered_builtin_keys();
std::optional<Builtin> builtin_from_key(std::string_view key);
std::string_view builtin_key(Builtin builtin);

// A command name with a colon names a built-in; application commands are snake case.
constexpr bool is_builtin_key(std::string_view command) { return command.find(':') != std::string_view::npos; }

// Sent by the host to a window's pages when its inner size changed; payload {"width","height"}.
inline constexpr std::string_view window_resized_event = "forge:window-resized";

}  // namespace forge::platform
