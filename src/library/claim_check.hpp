// The dispatcher's check before a game is claimed into the library.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "state/app_state.hpp"

namespace forge::library {

inline constexpr std::string_view kNotClaimableText = "Dieses Spiel kann man noch nicht holen.";

// The id must pass the id rule (checked first, the catalog is not looked at otherwise), and the
// in-memory catalog must hold an entry with exactly that id whose status is "available".
std::expected<void, std::string> check_claimable(const AppState& state, std::string_view game_id);

}  // namespace forge::library
