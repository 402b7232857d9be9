// Replacing and removing an installed game's folder in the folder games of the data folder.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace forge {
struct AppState;
}

namespace forge::install {

// Removes whatever stands at `path` (a link goes itself, its target stays), with all its
// contents; nothing there is success. Failure: "Dateifehler: {}".
std::expected<void, std::string> remove_tree(const std::filesystem::path& path);

// Renames whatever stands at `path` to the first name "<stem>.<n>" (n = 0, 1, ...) beside it at
// which nothing stands, and returns that path; nothing when nothing stands at `path` or the
// rename fails. One rename: quick also for a large folder.
std::optional<std::filesystem::path> move_aside(const std::filesystem::path& path, std::string_view stem);

// Puts the staging folder in the game folder's place: an old copy left from an earlier failed
// swap is removed, the game folder (if any) is renamed to the old copy, the staging folder to the
// game folder, and the old copy is removed. The first failure ends it with "Dateifehler: {}";
// nothing done before is undone.
std::expected<void, std::string> swap_game_dir(const std::filesystem::path& old_copy,
                                               const std::filesystem::path& game_dir,
                                               const std::filesystem::path& staging_dir);

// Refuses with `refusal` while `game_id` is the running game. The system keeps no lock on the
// files of a running program here, so every step that replaces or removes a game's folder asks
// right before it touches the folder.
std::expected<void, std::string> ensure_not_running(AppState& state, std::string_view game_id,
                                                    std::string_view refusal);

// The command: removes the game's folder and every record of it, then rewrites installs.json.
// Failures: "Ungültige Spiel-ID: {}", "Beende zuerst das Spiel.", "Dateifehler: {}",
// "Interner Fehler: {}". A folder that could not be removed keeps the record.
std::expected<void, std::string> uninstall_game(AppState& state, std::string_view game_id);

}  // namespace forge::install
