// The one launched game.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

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

}  // namespace forge::play
