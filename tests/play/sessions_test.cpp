// Splitting a measured run into play sessions: rounding of the run time, the cut start second,
// pieces of at most one day, and fresh ids.
#include "play/sessions.hpp"

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace forge::play {
namespace {

using namespace std::chrono;

system_clock::time_point at(const char* rfc3339) {
  return time_point_cast<system_clock::duration>(*timefmt::parse_rfc3339(rfc3339));
}

std::vector<std::pair<std::string, std::string>> texts(const std::vector<PlaySpan>& spans) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const PlaySpan& s : spans) out.emplace_back(timefmt::format_utc(s.start), timefmt::format_utc(s.end));
  return out;
}

TEST(RoundPlaySeconds, HalvesGoAwayFromZeroAndTheCountSaturates) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  const std::pair<double, int64_t> cases[] = {
      {0.0, 0},          {0.49, 0},        {0.5, 1},  {1.5, 2},
      {2.5, 3},  // not to the even neighbour
      {-0.5, -1},        {59.6, 60},       {86400.4, 86400}, {86400.5, 86401},
      {1e300, kMax},     {-1e300, kMin},   {INFINITY, kMax}, {-INFINITY, kMin},
      {9223372036854775808.0, kMax},  // 2^63, one past the largest count
      {NAN, 0},
  };
  for (const auto& [seconds, expected] : cases) EXPECT_EQ(round_play_seconds(seconds), expected) << seconds;
}

TEST(SplitPlayTime, PiecesOfAtMostOneDayFromTheCutStartSecond) {
  const auto start = at("2024-05-01T10:00:00.700Z");
  using Spans = std::vector<std::pair<std::string, std::string>>;
  const std::pair<double, Spans> cases[] = {
      {59.6, {{"2024-05-01T10:00:00Z", "2024-05-01T10:01:00Z"}}},
      {86400.4, {{"2024-05-01T10:00:00Z", "2024-05-02T10:00:00Z"}}},
      {86400.5, {{"2024-05-01T10:00:00Z", "2024-05-02T10:00:00Z"}, {"2024-05-02T10:00:00Z", "2024-05-02T10:00:01Z"}}},
      {200000,
       {{"2024-05-01T10:00:00Z", "2024-05-02T10:00:00Z"},
        {"2024-05-02T10:00:00Z", "2024-05-03T10:00:00Z"},
        {"2024-05-03T10:00:00Z", "2024-05-03T17:33:20Z"}}},
      // A game that ends at once is seen at the first check, half a second in.
      {0.5, {{"2024-05-01T10:00:00Z", "2024-05-01T10:00:01Z"}}},
      {0.49, {}},
      {-3, {}},
      {NAN, {}},
  };
  for (const auto& [seconds, expected] : cases) EXPECT_EQ(texts(split_play_time(start, seconds)), expected) << seconds;

  // Across midnight: one session whose ends lie on different days.
  EXPECT_EQ(texts(split_play_time(at("2024-05-01T23:59:59.900Z"), 2.2)),
            (Spans{{"2024-05-01T23:59:59Z", "2024-05-02T00:00:01Z"}}));
}

TEST(PlaySessions, QueueEntriesOfKindPlayWithFreshVersion4Ids) {
  const auto sessions = play_sessions("moon", at("2024-05-01T10:00:00.700Z"), 200000);
  ASSERT_EQ(sessions.size(), 3u);
  std::set<Uuid> ids;
  std::string previous_end = "2024-05-01T10:00:00Z";
  for (const account::Pending& p : sessions) {
    const auto* s = std::get_if<account::Pending::Session>(&p.op);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->game_id, "moon");
    EXPECT_EQ(s->kind, account::SessionKind::Play);
    EXPECT_EQ(s->started_at, previous_end);
    previous_end = s->ended_at;
    EXPECT_EQ(s->id.bytes[6] >> 4, 4) << to_string(s->id);
    EXPECT_EQ(s->id.bytes[8] >> 6, 2) << to_string(s->id);
    ids.insert(s->id);
  }
  EXPECT_EQ(previous_end, "2024-05-03T17:33:20Z");
  EXPECT_EQ(ids.size(), 3u);
}

}  // namespace
}  // namespace forge::play
