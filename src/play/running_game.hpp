// The one launched game.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "common/json.hpp"
#include "platform/process.hpp"

namespace forge::play {

// The game's process behind its own lock, shared by the running-game slot and the exit watcher.
struct GameProcess {
  std::mutex lock;
  platform::Process process;
};

struct RunningGame {
  std::string game_id;
  std::chrono::system_clock::time_point started_at;
  std::chrono::steady_clock::time_point start_instant;
  std::shared_ptr<GameProcess> process;
};

// The running game as the pages see it.
struct RunningGameInfo {
  std::string gameId;
  std::string startedAt;  // RFC 3339 in UTC, whole seconds, "Z"
  double elapsedSeconds = 0;
};

}  // namespace forge::play

namespace forge::json {

template <>
struct Record<play::RunningGameInfo> {
  using R = play::RunningGameInfo;
  static constexpr std::string_view name = "RunningGameInfo";
  static constexpr auto fields = std::make_tuple(field("gameId", &R::gameId), field("startedAt", &R::startedAt),
                                                 field("elapsedSeconds", &R::elapsedSeconds));
};

}  // namespace forge::json
