// The exit watcher of a launched game: a plain thread that checks the game's process every
// 500 ms, and once it has ended empties the running-game slot, queues the play time for the open
// account, tells the pages ("game-exited") and brings the main window back.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "account/library.hpp"
#include "common/json.hpp"
#include "platform/app.hpp"
#include "play/running_game.hpp"

namespace forge::play {

inline constexpr std::chrono::milliseconds kExitCheckInterval{500};

// Payload of "game-exited".
struct GameExited {
  std::string gameId;
  double seconds = 0;  // the measured run time, not rounded; 0 when the slot was found empty
  std::optional<account::LibraryEntry> entry;  // the game's library entry after its sessions were queued
};

// Compact JSON with the keys gameId, seconds, entry.
std::string serialize_game_exited(const GameExited& exited);

// The body of the watcher thread. Reaches AppState through the application handle; holds no two
// locks at once (the process lock only for a check that does not wait). Never throws.
void watch_game_exit(platform::AppHandle app, std::string game_id, std::shared_ptr<GameProcess> process) noexcept;

}  // namespace forge::play

namespace forge::json {

template <>
struct Record<play::GameExited> {
  using R = play::GameExited;
  static constexpr std::string_view name = "GameExited";
  static constexpr auto fields =
      std::make_tuple(field("gameId", &R::gameId), field("seconds", &R::seconds), field("entry", &R::entry));
};

}  // namespace forge::json
