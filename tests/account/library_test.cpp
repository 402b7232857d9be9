/*
 * Tests build_library, which merges an account store's server overview with its pending queue into
 * one LibraryEntry per game, plus the entries' JSON form and the service snapshot. store_of builds
 * a minimal store with user "u". Overview play time is given in seconds and shown in minutes: 90
 * becomes 1.5. Queued adds, sessions and unlocks fold into the overview entry of their game, or
 * create one. Times are compared as instants, with unparsable texts handled apart.
 */
#include "account/library.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "account/service.hpp"
#include "shop_rig.hpp"

namespace forge::account {
namespace {

using test::add_of;
using test::session_of;
using test::unlock_of;

// Only the user id, overview games and queue are set; every other store field keeps its default.
AccountStore store_of(std::vector<ServerGame> games, std::vector<Pending> queue) {
  AccountStore s;
  s.info.user_id = "u";
  s.overview_games = std::move(games);
  s.queue = std::move(queue);
  return s;
}

// Expects exactly one library entry, so a case that splits a game into two entries fails here.
const LibraryEntry& only(const std::vector<LibraryEntry>& list) {
  EXPECT_EQ(list.size(), 1u);
  return list.front();
}

TEST(LibraryView, OverviewRecords) {
  // Negative play time counts as 0; a game listed twice takes everything from its last record.
  auto negative = build_library(store_of({{"moon", "2024-01-01T00:00:00Z", -5, std::nullopt, {}}}, {}));
  EXPECT_EQ(only(negative).playtimeMinutes, 0.0);

  // The later record replaces the earlier whole, so the earlier lastPlayedAt "l1" and unlock "x"
  // vanish; 90 s give 1.5 minutes.
  auto twice = build_library(store_of({{"moon", "a1", 600, "l1", {{"x", "t1"}}}, {"moon", "a2", 90, std::nullopt, {}}}, {}));
  EXPECT_EQ(only(twice), (LibraryEntry{"moon", "a2", 1.5, std::nullopt, {}}));
}

TEST(LibraryView, QueuedEntriesFoldIn) {
  const ServerGame owned{"moon", "2024-01-01T00:00:00Z", 60, "2024-02-01T00:00:00Z", {}};
  struct Case {
    const char* name;
    std::vector<ServerGame> games;
    std::vector<Pending> queue;
    LibraryEntry expected;
  };
  // In each case the owned game starts with 60 s, one minute. Worked: the 90 s session gives 1 +
  // 1.5 = 2.5. The 59.9 s span counts whole seconds, 59/60. A session ending before it starts adds
  // no time, but its later end still moves lastPlayedAt. A new game takes addedAt from its first
  // queued item's time text. 10:00+02:00 is 08:00Z, earlier than 09:00Z, so it is not taken.
  // 02:00+02:00 equals 00:00Z, and the first queued unlock is kept.
  const Case cases[] = {
      {"add of a new game", {}, {add_of("sun", "2024-05-01T09:00:00Z")}, {"sun", "2024-05-01T09:00:00Z", 0, std::nullopt, {}}},
      {"add of an owned game", {owned}, {add_of("moon", "2030-01-01T00:00:00Z")}, {"moon", owned.addedAt, 1, owned.lastPlayedAt, {}}},
      {"90 s session", {owned}, {session_of(1, "moon", "2024-03-01T10:00:00Z", "2024-03-01T10:01:30Z")},
       {"moon", owned.addedAt, 2.5, "2024-03-01T10:01:30Z", {}}},
      {"59.9 s session counts 59 s", {}, {session_of(1, "sun", "2024-03-01T10:00:00.1Z", "2024-03-01T10:01:00Z")},
       {"sun", "2024-03-01T10:00:00.1Z", 59.0 / 60.0, "2024-03-01T10:01:00Z", {}}},
      {"end before start adds nothing but is later", {owned}, {session_of(1, "moon", "2024-03-02T00:00:00Z", "2024-03-01T00:00:00Z")},
       {"moon", owned.addedAt, 1, "2024-03-01T00:00:00Z", {}}},
      {"earlier end keeps lastPlayedAt", {owned}, {session_of(1, "moon", "2024-01-15T00:00:00Z", "2024-01-15T00:00:10Z")},
       {"moon", owned.addedAt, 1 + 10.0 / 60.0, owned.lastPlayedAt, {}}},
      {"unparsable start: no time, still lastPlayedAt", {}, {session_of(1, "sun", "gestern", "2024-03-01T00:00:00+02:00")},
       {"sun", "gestern", 0, "2024-03-01T00:00:00+02:00", {}}},
      {"instants, not texts: +02:00 is earlier",
       {{"moon", "a", 0, "2024-03-01T09:00:00Z", {}}},
       {session_of(1, "moon", "x", "2024-03-01T10:00:00+02:00")},
       {"moon", "a", 0, "2024-03-01T09:00:00Z", {}}},
      {"unparsable lastPlayedAt is replaced", {{"moon", "a", 0, "kaputt", {}}}, {session_of(1, "moon", "x", "2024-03-01T10:00:00Z")},
       {"moon", "a", 0, "2024-03-01T10:00:00Z", {}}},
      {"earlier unlock wins, equal keeps the first",
       {},
       {unlock_of("boss", "sun", "2024-03-02T00:00:00Z"), unlock_of("boss", "sun", "2024-03-01T02:00:00+02:00"),
        unlock_of("boss", "sun", "2024-03-01T00:00:00Z")},
       {"sun", "2024-03-02T00:00:00Z", 0, std::nullopt, {{"boss", "2024-03-01T02:00:00+02:00"}}}},
      {"unparsable overview unlock is replaced", {{"moon", "a", 0, std::nullopt, {{"boss", "nie"}}}},
       {unlock_of("boss", "moon", "2024-03-01T00:00:00Z")}, {"moon", "a", 0, std::nullopt, {{"boss", "2024-03-01T00:00:00Z"}}}},
      {"unparsable unlock lists the game only", {}, {unlock_of("boss", "sun", "bald")}, {"sun", "bald", 0, std::nullopt, {}}},
  };
  // Each case runs on a fresh store; a failure prints the entry's JSON to show which field
  // differs.
  for (const Case& c : cases) {
    auto list = build_library(store_of(c.games, c.queue));
    ASSERT_EQ(list.size(), 1u) << c.name;
    EXPECT_EQ(list[0], c.expected) << c.name << ": " << serialize_library_entry(list[0]);
  }
}

TEST(LibraryView, PlayTimeSaturatesInsteadOfOverflowing) {
  const int64_t max = std::numeric_limits<int64_t>::max();
  // The overview already holds max - 10 seconds and each session spans 500 years, so the sum would
  // overflow int64. The total is capped at the maximum instead, then divided by 60.
  auto list = build_library(store_of({{"moon", "a", max - 10, std::nullopt, {}}},
                                     {session_of(1, "moon", "1700-01-01T00:00:00Z", "2200-01-01T00:00:00Z"),
                                      session_of(2, "moon", "1700-01-01T00:00:00Z", "2200-01-01T00:00:00Z")}));
  EXPECT_EQ(only(list).playtimeMinutes, static_cast<double>(max) / 60.0);
  // A session spanning most of the clock's range still counts its seconds exactly.
  auto wide = build_library(store_of({}, {session_of(1, "sun", "1680-01-01T00:00:00Z", "2260-01-01T00:00:00.5Z")}));
  EXPECT_GT(only(wide).playtimeMinutes, 0.0);
  EXPECT_EQ(only(wide).playtimeMinutes * 60, 18302976000.0);
}

TEST(LibraryView, LibraryOrder) {
  // Queued adds are ordered together with the overview games. "a" and "b" have unparsable addedAt
  // texts and come first, sorted by id.
  auto list = build_library(store_of({{"c", "2024-01-02T00:00:00Z", 0, std::nullopt, {}},
                                      {"b", "irgendwann", 0, std::nullopt, {}},
                                      {"d", "2024-01-01T00:00:00Z", 0, std::nullopt, {}},
                                      {"e", "2024-01-01T02:00:00+02:00", 0, std::nullopt, {}}},
                                     {add_of("a", "nie"), add_of("d-x", "2024-01-01T00:00:00Z")}));
  std::vector<std::string> ids;
  for (const auto& e : list) ids.push_back(e.gameId);
  // Unparsable first by id, then by instant ("e" is 00:00Z, the same instant as "d"), ties by id.
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "d", "d-x", "e", "c"}));
}

// The JSON form has a fixed key order, writes a missing lastPlayedAt as null, escapes quotes in
// texts and writes unlocked sorted by key, so z,a comes out as a,z.
TEST(LibraryView, JsonForm) {
  EXPECT_EQ(serialize_library({}), "[]");
  const LibraryEntry plain{"moon", "2024-01-01T00:00:00Z", 1.5, std::nullopt, {}};
  const LibraryEntry full{"sun", "t\"x", 59.0 / 60.0, "2024-01-01T00:00:00+02:00", {{"z", "1"}, {"a", "2"}}};
  EXPECT_EQ(serialize_library_entry(plain),
            R"({"gameId":"moon","addedAt":"2024-01-01T00:00:00Z","playtimeMinutes":1.5,"lastPlayedAt":null,"unlocked":{}})");
  const std::string text = serialize_library({plain, full});
  EXPECT_TRUE(text.starts_with("[{\"gameId\":\"moon\"")) << text;
  EXPECT_NE(text.find(R"("addedAt":"t\"x")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("unlocked":{"a":"2","z":"1"})"), std::string::npos) << text;
  // The number reads back as the same 64-bit value.
  auto back = json::read_text<std::vector<LibraryEntry>>(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, (std::vector<LibraryEntry>{plain, full}));
}

TEST(LibraryView, SnapshotOfTheService) {
  test::ServiceRig rig;
  // Without an open account the snapshot is empty; setting open_account directly is enough for its
  // queue to show.
  EXPECT_TRUE(library_snapshot(*rig.service).empty());
  rig.service->open_account = store_of({}, {add_of("moon")});
  EXPECT_EQ(library_snapshot(*rig.service).size(), 1u);
}

}  // namespace
}  // namespace forge::account
