// Turning one measured run of a game into the play sessions that the account's queue uploads.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "account/queue.hpp"
#include "common/time.hpp"

namespace forge::play {

// The longest single play session the account service takes: one day.
inline constexpr int64_t kLongestSessionSeconds = 86400;

// The run time as whole seconds: rounded to the nearest, halves away from zero; beyond the range
// of the count it saturates, and a value that is not a number gives 0.
int64_t round_play_seconds(double seconds);

// One piece of a run, in whole seconds of UTC.
struct PlaySpan {
  timefmt::Seconds start;
  timefmt::Seconds end;
  bool operator==(const PlaySpan&) const = default;
};

// The run cut into back-to-back pieces of at most one day, starting at `started_at` cut down to
// its whole second and covering `round_play_seconds(seconds)` in all; only the last piece can be
// shorter. Nothing for a run that rounds to 0 or less.
std::vector<PlaySpan> split_play_time(std::chrono::system_clock::time_point started_at, double seconds);

// The pieces of `split_play_time` as queue entries of kind "play", each with a fresh random id.
std::vector<account::Pending> play_sessions(std::string_view game_id, std::chrono::system_clock::time_point started_at,
                                            double seconds);

}  // namespace forge::play
