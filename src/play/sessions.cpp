/*
 * Converts one measured run into play sessions for the account queue. The seconds are rounded to a
 * whole count, then cut into back-to-back spans of at most one day that start at the run's whole
 * second. Each span becomes a queue entry with a fresh id and UTC start and end texts.
 */
#include "play/sessions.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "common/uuid.hpp"

namespace forge::play {

int64_t round_play_seconds(double seconds) {
  if (std::isnan(seconds)) return 0;
  const double rounded = std::round(seconds);  // halves away from zero
  // 2^63 is exactly representable; everything at or above it is beyond the count.
  constexpr double kLimit = 9223372036854775808.0;
  // The rounded double is compared before the cast because converting an out-of-range value is
  // undefined; for example 1e19 gives the largest count.
  if (rounded >= kLimit) return std::numeric_limits<int64_t>::max();
  if (rounded < -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(rounded);
}

std::vector<PlaySpan> split_play_time(std::chrono::system_clock::time_point started_at, double seconds) {
  std::vector<PlaySpan> spans;
  timefmt::Seconds start = std::chrono::floor<std::chrono::seconds>(started_at);
  // A count of 0 or less runs no iteration and yields no spans. For example, 90000 seconds gives a
  // span of 86400 and then one of 3600 that starts where the first ends.
  for (int64_t left = round_play_seconds(seconds); left > 0;) {
    const int64_t length = std::min(left, kLongestSessionSeconds);
    const timefmt::Seconds end = start + std::chrono::seconds(length);
    spans.push_back({start, end});
    start = end;
    left -= length;
  }
  return spans;
}

std::vector<account::Pending> play_sessions(std::string_view game_id, std::chrono::system_clock::time_point started_at,
                                            double seconds) {
  std::vector<account::Pending> sessions;
  for (const PlaySpan& span : split_play_time(started_at, seconds)) {
    sessions.push_back({account::Pending::Session{uuid_v4(), std::string(game_id), timefmt::format_utc(span.start),
                                                  timefmt::format_utc(span.end), account::SessionKind::Play}});
  }
  return sessions;
}

}  // namespace forge::play
