// The install commands that run inline on the UI thread: the list of installed games, and the
// pause and cancel requests to a running install.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "state/app_state.hpp"

namespace forge::install {

// The installed games as a compact JSON array, in list order ("[]" when none).
std::string get_installs(const AppState& state);

// Asks a running install of that game to pause; without one nothing changes. The id rule is
// not applied.
void pause_install(AppState& state, std::string_view game_id);

// Runs a clean-up job away from the calling thread.
using CleanupRunner = std::function<void(std::function<void()>)>;

// Asks a running install of that game to stop and drop its download. Without one, deletes the
// game's partial downloads left in the folder downloads, and moves its staging folder (left
// filled by a pause before the engine or by a failed step) aside to games/.cancelled-<id>.<n>,
// whence a job deletes it: on `run_cleanup` when given, else as a task of its own, so the UI
// thread never waits for a whole game's files. Fails only for an id that breaks the id rule.
std::expected<void, std::string> cancel_install(AppState& state, std::string_view game_id,
                                                const CleanupRunner& run_cleanup = {});

// Moves the game's staging folder aside to games/.cancelled-<id>.<n> and deletes it as
// `cancel_install` does, so the caller does not wait for a whole game's files. The caller makes
// sure that no install of the game writes into the folder meanwhile.
void discard_staging(const std::filesystem::path& data_dir, std::string_view game_id,
                     const CleanupRunner& run_cleanup = {});

// Deletes what cancels moved aside in the folder games and had not deleted when the launcher
// ended. Blocking file work; run once at the start.
void remove_cancelled_folders(const std::filesystem::path& data_dir);

// What decides whose a partial download is during a clean-up for one game.
struct KnownGames {
  std::set<std::string> ids;         // games in the catalog, the account's library or the installation records
  std::set<std::string> installing;  // games with a running install
};

// Whether `file_name` is a left-over partial download of `game_id` that a clean-up may delete.
// Names are "<id>-<version>.zip.part", so "moon-base-1.0.zip.part" reads both as moon's version
// "base-1.0" and as moon-base's version "1.0". The longest known id that the name starts with
// owns it: it is moon's unless moon-base is known. A name that a running install of another game
// could be writing is kept too.
bool is_left_over(std::string_view file_name, std::string_view game_id, const KnownGames& known);

// The files in `downloads_dir` that are left-overs of `game_id`. A missing folder and an
// unreadable entry are skipped.
std::vector<std::filesystem::path> left_over_files(const std::filesystem::path& downloads_dir,
                                                   std::string_view game_id, const KnownGames& known);

}  // namespace forge::install
