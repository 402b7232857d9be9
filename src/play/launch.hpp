// Starting an installed game: the engine of its engine version with its pack, in its folder.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/app.hpp"
#include "state/app_state.hpp"

namespace forge::play {

inline constexpr std::string_view kAlreadyRunningText = "Es läuft schon ein Spiel.";
inline constexpr std::string_view kNotInLibraryText = "Das Spiel ist nicht in deiner Bibliothek.";
inline constexpr std::string_view kNotInstalledText = "Das Spiel ist nicht installiert.";
inline constexpr std::string_view kInstallingText = "Das Spiel wird gerade installiert.";
inline constexpr std::string_view kFilesMissingText = "Spieldateien fehlen. Installiere das Spiel neu.";

// "Spiel konnte nicht gestartet werden: {}" with the system's text.
std::string launch_error_text(std::string_view error);

// Starts `body` on a plain thread of its own and lets it go; fails with the system's text when
// no thread can be started.
using ThreadStarter = std::function<std::expected<void, std::string>(std::function<void()> body)>;
std::expected<void, std::string> start_detached_thread(std::function<void()> body);

// The paths of a launch inside the data folder.
struct LaunchPaths {
  std::filesystem::path game_dir;  // games/<id>
  std::filesystem::path pack;      // the game folder joined with the record's pack file
  std::filesystem::path engine;    // the engine executable of the record's engine version
};
LaunchPaths launch_paths(const std::filesystem::path& data_dir, const install::Installation& record);

// Checks in this order: the id rule, no game running, signed in, the game in the library, an
// installation record, no install of it running, pack and engine present as regular files. Then
// starts the engine with "--main-pack" and the absolute pack path in the game's folder (argument
// vector, no shell), records the running game, starts its exit watcher and minimises the main
// window. Answers the running game's view as compact JSON. Runs on the UI thread; a failed check
// leaves the slot, the window and the files as they were.
//
// When the watcher's thread cannot be started the game is ended again and the launch fails, so a
// filled slot always has a watcher that empties it.
std::expected<std::string, std::string> launch_game(const platform::AppHandle& app, AppState& state,
                                                    const std::string& game_id,
                                                    const ThreadStarter& start_thread = start_detached_thread);

}  // namespace forge::play
