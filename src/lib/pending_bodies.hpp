// Command bodies that are not built yet. Each answers "Noch nicht verfügbar."; the dispatcher
// calls them with the arguments the real body takes, so wiring one in means replacing one call
// in dispatcher.cpp and deleting its stand-in here.
#pragma once

#include <expected>
#include <string>

#include "platform/app.hpp"
#include "state/app_state.hpp"

namespace forge::lib::pending {

// Compact JSON text of the answer, or the rejection message.
using Result = std::expected<std::string, std::string>;

inline Result not_yet() { return std::unexpected(std::string("Noch nicht verfügbar.")); }

inline Result account_status(AppState&) { return not_yet(); }
inline Result get_library(AppState&) { return not_yet(); }
inline Result login(AppState&, const std::string& /*email*/, const std::string& /*password*/) { return not_yet(); }
inline Result logout(AppState&, bool /*force*/) { return not_yet(); }
inline Result sync_now(AppState&) { return not_yet(); }
inline Result install_game(const platform::AppHandle&, AppState&, const std::string& /*game_id*/) { return not_yet(); }
inline Result uninstall_game(AppState&, const std::string& /*game_id*/) { return not_yet(); }
inline Result launch_game(const platform::AppHandle&, AppState&, const std::string& /*game_id*/) { return not_yet(); }

}  // namespace forge::lib::pending
