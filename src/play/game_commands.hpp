// The commands on the running game that run inline on the UI thread, and its view for the pages.
#pragma once

#include <expected>
#include <string>

#include "play/running_game.hpp"
#include "state/app_state.hpp"

namespace forge::play {

// The view of a running game: its id, its start time as UTC text, and the seconds since its
// monotonic start instant (0 when that lies after the present reading).
RunningGameInfo running_snapshot(const RunningGame& game);
// Compact JSON with the keys gameId, startedAt, elapsedSeconds.
std::string serialize_running_game(const RunningGameInfo& info);

// Terminates the running game's process, if any; one that has already ended counts as
// terminated. The slot stays filled: the exit watcher clears it when it sees the end.
std::expected<void, std::string> stop_game(AppState& state);

// The running game as compact JSON, or "null" when none runs.
std::string running_game(AppState& state);

}  // namespace forge::play
