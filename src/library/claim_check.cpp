/*
 * Checks that a game id passes the id rule and that the in-memory catalog lists it as available,
 * reading the catalog under its mutex.
 */
#include "library/claim_check.hpp"

#include <algorithm>

#include "common/errors.hpp"

namespace forge::library {

std::expected<void, std::string> check_claimable(const AppState& state, std::string_view game_id) {
  if (auto valid = validate_game_id(game_id); !valid) return std::unexpected(valid.error());
  bool available = false;
  {
    // Only the search runs under the lock; its result is kept in available, so the rejection is
    // built after the lock is released.
    std::lock_guard lock(state.catalog.mutex);
    const auto& entries = state.catalog.value.entries;
    available = std::any_of(entries.begin(), entries.end(), [&](const catalog::CatalogEntry& e) {
      return e.game.id == game_id && e.game.status == "available";
    });
  }
  // An id that is absent and an id whose status is not "available" both get this same text.
  if (!available) return std::unexpected(std::string(kNotClaimableText));
  return {};
}

}  // namespace forge::library
