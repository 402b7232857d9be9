// The install commands that run inline on the UI thread: the list of installed games, and the
// pause and cancel requests to a running install.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "state/app_state.hpp"

namespace forge::install {

// The installed games as a compact JSON array, in list order ("[]" when none).
std::string get_installs(const AppState& state);

// Asks a running install of that game to pause; without one nothing changes. The id rule is
// not applied.
void pause_install(AppState& state, std::string_view game_id);

// Asks a running install of that game to stop and drop its download; without one, deletes the
// game's partial downloads left in the folder downloads. Fails only for an id that breaks the
// id rule.
std::expected<void, std::string> cancel_install(AppState& state, std::string_view game_id);

// The game id a partial download named `file_name` belongs to, among `known_ids`: the longest
// known id X for which the name is X + "-" + a sanitised version + ".zip.part". None when no
// known id fits.
std::optional<std::string> partial_download_owner(std::string_view file_name, const std::set<std::string>& known_ids);

// Deletes the partial downloads in `downloads_dir` that belong to `game_id` when the ids in
// `known_ids` (which should hold `game_id`) are the games the launcher knows. Returns how many
// files were deleted; a missing folder, an unreadable entry and a failed deletion are skipped.
size_t remove_partial_downloads(const std::filesystem::path& downloads_dir, std::string_view game_id,
                                const std::set<std::string>& known_ids);

}  // namespace forge::install
