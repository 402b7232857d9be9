/*
 * Installs a fixed monotonic clock through set_clock_for_tests and checks running_snapshot: the
 * elapsed time is that clock minus start_instant and never goes below zero, and the wall-clock
 * start is serialized to whole seconds.
 */
#include "play/game_commands.hpp"

#include <gtest/gtest.h>

#include "common/time.hpp"

namespace forge::play {
namespace {

using namespace std::chrono;

struct FixedMono : Clock {
  steady_clock::time_point mono;
  steady_clock::time_point now_mono() const override { return mono; }
};

TEST(RunningSnapshot, MeasuresFromTheMonotonicStartAndCutsTheStartTimeToSeconds) {
  FixedMono clock;
  clock.mono = steady_clock::time_point(hours(5));
  set_clock_for_tests(&clock);

  RunningGame game;
  game.game_id = "moon";
  game.started_at = system_clock::time_point(seconds(1767323045) + milliseconds(999));
  // The start is 1.5 s before the reading of 5 h, giving 1.5 elapsed; the 999 ms on started_at are
  // dropped in startedAt.
  game.start_instant = clock.mono - milliseconds(1500);
  RunningGameInfo info = running_snapshot(game);
  EXPECT_EQ(serialize_running_game(info),
            R"({"gameId":"moon","startedAt":"2026-01-02T03:04:05Z","elapsedSeconds":1.5})");

  // A start instant after the present reading gives 0, never a negative time.
  game.start_instant = clock.mono + seconds(3);
  EXPECT_EQ(running_snapshot(game).elapsedSeconds, 0.0);
  // Removes the fixed clock so later tests use the real one.
  set_clock_for_tests(nullptr);
}

}  // namespace
}  // namespace forge::play
