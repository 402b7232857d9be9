/*
 * Builds the pages' view of the running-game slot and stops its process, reading the slot only
 * under its mutex.
 */
#include "play/game_commands.hpp"

#include <fmt/core.h>

#include "common/time.hpp"

namespace forge::play {

RunningGameInfo running_snapshot(const RunningGame& game) {
  using namespace std::chrono;
  RunningGameInfo info;
  info.gameId = game.game_id;
  info.startedAt = timefmt::format_utc(time_point_cast<nanoseconds>(game.started_at));
  const auto elapsed = forge::clock().now_mono() - game.start_instant;
  // A monotonic start instant later than the current reading, e.g. an elapsed value of -3 ms,
  // yields 0 instead of a negative count.
  info.elapsedSeconds = elapsed.count() > 0 ? duration<double>(elapsed).count() : 0.0;
  return info;
}

std::string serialize_running_game(const RunningGameInfo& info) { return json::to_compact(info); }

std::expected<void, std::string> stop_game(AppState& state) {
  std::lock_guard running_lock(state.running.mutex);
  if (!state.running.value || !state.running.value->process) return {};
  GameProcess& game = *state.running.value->process;
  // The slot lock stays held, so the watcher cannot empty the slot and drop the process while it
  // is being terminated.
  std::lock_guard process_lock(game.lock);
  if (auto done = game.process.terminate(); !done)
    return std::unexpected(fmt::format("Spiel ließ sich nicht beenden: {}", done.error()));
  return {};
}

std::string running_game(AppState& state) {
  std::optional<RunningGameInfo> info;
  {
    std::lock_guard lock(state.running.mutex);
    if (state.running.value) info = running_snapshot(*state.running.value);
  }
  // Serializing after the lock is released keeps the lock short; an empty slot gives the JSON
  // literal null.
  return info ? serialize_running_game(*info) : std::string("null");
}

}  // namespace forge::play
