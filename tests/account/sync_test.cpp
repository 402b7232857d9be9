/*
 * Tests of run_sync against the fake shop server held by ShopRig. Each test opens an account with
 * a queue of pending entries, signs a session in, runs one sync, and checks four things: which
 * requests went out and in what order, their bodies, what stays queued in memory, and what lands
 * in queue.json, rejected.log, overview.json and current.json. The fixture installs a fixed wall
 * clock, so server-date comparisons and log timestamps are predictable. The step order these tests
 * pin down is a health check, library adds, session batches, achievement unlocks, the overview and
 * then the profile; a failing step keeps every later step from being sent.
 */
#include "account/sync.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "account/error.hpp"
#include "shop_rig.hpp"

namespace forge::account {
namespace {

namespace fs = std::filesystem;
using forge::test::read_file;
using test::add_of;
using test::kUserA;
using test::kUserB;
using test::Req;
using test::Resp;
using test::session_of;
using test::unlock_of;

class SyncRun : public ::testing::Test {
 protected:
  // The local time equals the server's date here, so the clock offset is 0. Stored times are then
  // sent unchanged and every log line carries exactly this time.
  void SetUp() override {
    wall.set("2024-05-01T10:00:00Z");  // the health Date
    set_clock_for_tests(&wall);
  }
  // Unhooks the fixture's clock before `wall`, a member, is destroyed, so no later code reads a
  // dangling clock pointer.
  void TearDown() override { set_clock_for_tests(nullptr); }

  // Failures come back as an AccountError value, not as an exception, so tests can compare the
  // exact error.
  std::expected<void, AccountError> run() { return run_sync(*rig.service); }
  // Raw bytes of the user's queue file, so tests can compare exact output such as "[]" after a
  // full drain.
  std::string queue_file(const std::string& user = kUserA) { return read_file(rig.folder(user) / "queue.json"); }
  // Parses the JSON body of every POST to `path` in arrival order. nlohmann's parse throws on a
  // non-JSON body, so use this only for JSON endpoints.
  std::vector<nlohmann::json> bodies(const std::string& path) {
    std::vector<nlohmann::json> out;
    for (const Req& r : rig.server.requests_to("POST", path)) out.push_back(nlohmann::json::parse(r.body));
    return out;
  }

  test::WallClock wall;
  test::ShopRig rig;
};

// With no open account the run succeeds without any request, not even the health check.
TEST_F(SyncRun, NoOpenAccountMakesNoRequest) {
  ASSERT_TRUE(run());
  EXPECT_TRUE(rig.server.requests().empty());
}

// An empty queue still runs the health check, the overview and the profile fetch. The profile's
// username and creation date are stored in current.json as username and member_since.
TEST_F(SyncRun, EmptyQueueFetchesOverviewAndProfile) {
  rig.open(kUserA);
  rig.sign_in_session(kUserA);
  auto done = run();
  ASSERT_TRUE(done) << debug_string(done.error());
  EXPECT_EQ(rig.calls(), (std::vector<std::string>{"GET /auth/v1/health", "POST /rest/v1/rpc/launcher_overview",
                                                   "GET /rest/v1/profiles"}));
  const auto health = rig.server.requests_to("GET", "/auth/v1/health")[0];
  // The health check carries the API key but no bearer token.
  EXPECT_FALSE(health.header("Authorization"));
  EXPECT_EQ(health.header("apikey"), test::kTestKey);
  // The overview RPC takes an empty JSON object as its body.
  EXPECT_EQ(rig.server.requests_to("POST", "/rest/v1/rpc/launcher_overview")[0].body, "{}");
  const auto profile = rig.server.requests_to("GET", "/rest/v1/profiles")[0];
  // The profile query selects two columns, filters by the signed-in user's id and is sent with
  // that user's access token.
  EXPECT_EQ(profile.query, std::string("select=username,created_at&id=eq.") + kUserA);
  EXPECT_EQ(profile.header("Authorization"), std::string("Bearer access:") + kUserA);

  EXPECT_NE(read_file(rig.folder(kUserA) / "overview.json").find("\"playtimeSeconds\": 120"), std::string::npos);
  const std::string current = read_file(rig.data / "accounts" / "current.json");
  EXPECT_NE(current.find("\"username\": \"nova\""), std::string::npos) << current;
  EXPECT_NE(current.find("\"member_since\": \"2023-01-02T03:04:05+00:00\""), std::string::npos) << current;
}

// The queue interleaves adds, sessions and an unlock. The run still sends all adds first, in queue
// order, then all sessions in one batch, then all unlocks.
TEST_F(SyncRun, StepsInOrderWithTheirBodies) {
  rig.open(kUserA, {add_of("sun"), session_of(1), unlock_of("boss"), add_of("star"), session_of(2, "sun")});
  rig.sign_in_session(kUserA);
  ASSERT_TRUE(run());
  EXPECT_EQ(rig.calls(), (std::vector<std::string>{
                             "GET /auth/v1/health", "POST /rest/v1/rpc/launcher_add_to_library",
                             "POST /rest/v1/rpc/launcher_add_to_library", "POST /rest/v1/rpc/launcher_record_sessions",
                             "POST /rest/v1/rpc/launcher_unlock_achievements", "POST /rest/v1/rpc/launcher_overview",
                             "GET /rest/v1/profiles"}));
  const auto adds = rig.server.requests_to("POST", "/rest/v1/rpc/launcher_add_to_library");
  EXPECT_EQ(adds[0].body, R"({"p_game_id":"sun"})");
  EXPECT_EQ(adds[1].body, R"({"p_game_id":"star"})");
  // Session items carry their keys in byte order. Sessions without a given game get "moon", and
  // each id ends in the session's number.
  EXPECT_EQ(rig.server.requests_to("POST", "/rest/v1/rpc/launcher_record_sessions")[0].body,
            R"({"p_sessions":[{"endedAt":"2024-05-01T09:00:00Z","gameId":"moon","id":"00000000-0000-4000-8000-000000000001","kind":"play","startedAt":"2024-05-01T08:00:00Z"},)"
            R"({"endedAt":"2024-05-01T09:00:00Z","gameId":"sun","id":"00000000-0000-4000-8000-000000000002","kind":"play","startedAt":"2024-05-01T08:00:00Z"}]})");
  EXPECT_EQ(rig.server.requests_to("POST", "/rest/v1/rpc/launcher_unlock_achievements")[0].body,
            R"({"p_unlocks":[{"achievementId":"boss","gameId":"moon","unlockedAt":"2024-05-01T09:30:00Z"}]})");
  // A full drain empties both the in-memory queue and the file. Nothing was rejected, so no
  // rejected.log is created.
  EXPECT_TRUE(rig.open_queue().empty());
  EXPECT_EQ(queue_file(), "[]");
  EXPECT_FALSE(fs::exists(rig.folder(kUserA) / "rejected.log"));
}

// The offset is local time minus server time (10:00:00Z). At 60.9 s the offset is 0, so the end
// time goes out as stored. At 61 s, 09:00:00+01:00 (08:00:00Z) minus 61 s gives 07:58:59Z. At 5
// minutes behind, the offset is -300, giving 08:05:00Z.
TEST_F(SyncRun, ClockOffsetAbove60SecondsShiftsTheSentTimes) {
  const struct {
    const char* local_now;
    const char* sent_end;
  } cases[] = {
      {"2024-05-01T10:01:00.900Z", "2024-05-01T09:00:00+01:00"},  // 60.9 s ahead: as stored
      {"2024-05-01T10:01:01Z", "2024-05-01T07:58:59Z"},           // 61 s ahead: 61 s back
      {"2024-05-01T09:55:00Z", "2024-05-01T08:05:00Z"},           // 5 minutes behind: 300 s forward
  };
  for (const auto& c : cases) {
    // Each round starts with a fresh request log and a freshly opened queue, so bodies() sees only
    // this round's batch.
    rig.server.clear_requests();
    wall.set(c.local_now);
    rig.open(kUserA, {session_of(1, "moon", "2024-05-01T08:00:00Z", "2024-05-01T09:00:00+01:00")});
    rig.sign_in_session(kUserA);
    ASSERT_TRUE(run());
    const auto sent = bodies("/rest/v1/rpc/launcher_record_sessions");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["p_sessions"][0]["endedAt"], c.sent_end) << c.local_now;
  }
}

// A missing Date, an empty one, and one in ISO form instead of an HTTP date are all refused the
// same way. The run stops before any upload and the queue stays whole.
TEST_F(SyncRun, HealthWithoutAValidDateEndsBeforeAnyUpload) {
  for (std::optional<std::string> date : {std::optional<std::string>(), std::optional<std::string>(""),
                                          std::optional<std::string>("2024-05-01T10:00:00Z")}) {
    rig.server.clear_requests();
    rig.health_date = date;
    rig.open(kUserA, {add_of("sun"), session_of(1)});
    rig.sign_in_session(kUserA);
    auto failed = run();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), AccountError::server("Die Antwort hat keine gültige Uhrzeit."));
    EXPECT_EQ(account_error_text(failed.error()), "Serverfehler: Die Antwort hat keine gültige Uhrzeit.");
    EXPECT_EQ(rig.calls(), (std::vector<std::string>{"GET /auth/v1/health"}));
    EXPECT_EQ(rig.open_queue().size(), 2u);
  }
}

TEST_F(SyncRun, AddsInvalidGameIdIsLoggedOtherFailuresStop) {
  int n = 0;
  int failing_status = 400;
  std::string failing_message = "invalid_game_id";
  // `n` counts add calls; only the second add gets the configurable failure, and all others
  // succeed.
  rig.server.on("POST", "/rest/v1/rpc/launcher_add_to_library", [&](const Req&) {
    if (++n == 2) return Resp::json(failing_status, nlohmann::json{{"message", failing_message}}.dump());
    return Resp::json(200, "");
  });

  rig.open(kUserA, {add_of("one"), add_of("two"), add_of("three"), session_of(1)});
  rig.sign_in_session(kUserA);
  ASSERT_TRUE(run());
  EXPECT_TRUE(rig.open_queue().empty());
  // A 400 carrying exactly "invalid_game_id" is logged with the current time and removed, and the
  // run goes on to the session batch.
  EXPECT_EQ(read_file(rig.folder(kUserA) / "rejected.log"), "2024-05-01T10:00:00Z Spiel two: invalid_game_id\n");
  EXPECT_EQ(rig.count("POST", "/rest/v1/rpc/launcher_record_sessions"), 1u);

  // Any other text (letter case counts) ends the run; the first add stays removed.
  for (const std::string message : {"Invalid_game_id", "kaputt"}) {
    // Resetting `n` makes the second add fail again in this round; the session from the earlier
    // sign-in is still in place.
    n = 0;
    failing_message = message;
    rig.server.clear_requests();
    rig.open(kUserA, {add_of("one"), add_of("two"), add_of("three"), session_of(1), unlock_of("boss")});
    auto failed = run();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), AccountError::server(message));
    // The successfully sent first add is not requeued. Everything from the failing add onward
    // stays, and no session batch is sent.
    EXPECT_EQ(rig.open_queue(), (std::vector<Pending>{add_of("two"), add_of("three"), session_of(1), unlock_of("boss")}));
    EXPECT_EQ(rig.count("POST", "/rest/v1/rpc/launcher_record_sessions"), 0u);
  }
}

TEST_F(SyncRun, SessionsGoInBatchesOf500) {
  std::vector<Pending> queue;
  // Sessions 0 to 1000 make 1001 items, so the run sends batches of 500, 500 and 1.
  for (int i = 0; i < 1001; ++i) queue.push_back(session_of(i));
  queue.push_back(unlock_of("boss"));
  rig.open(kUserA, queue);
  rig.sign_in_session(kUserA);
  ASSERT_TRUE(run());
  auto sent = bodies("/rest/v1/rpc/launcher_record_sessions");
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0]["p_sessions"].size(), 500u);
  EXPECT_EQ(sent[1]["p_sessions"].size(), 500u);
  EXPECT_EQ(sent[2]["p_sessions"].size(), 1u);
  EXPECT_EQ(sent[1]["p_sessions"][0]["id"], "00000000-0000-4000-8000-0000000001f4");  // session 500
  EXPECT_TRUE(rig.open_queue().empty());

  // The second batch fails: the first stays removed, 501 sessions and the unlock stay queued.
  int n = 0;
  // The first batch is answered with empty lists, and the second gets a 500 that ends the run.
  rig.server.on("POST", "/rest/v1/rpc/launcher_record_sessions", [&](const Req& r) {
    if (++n == 2) return Resp::json(500, R"({"message":"kaputt"})");
    auto body = nlohmann::json::parse(r.body);
    return Resp::json(200, nlohmann::json{{"accepted", nlohmann::json::array()}, {"rejected", nlohmann::json::array()}}.dump());
  });
  rig.open(kUserA, queue);
  auto failed = run();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), AccountError::server("kaputt"));
  const auto left = rig.open_queue();
  // 1001 sessions minus the 500 of the committed first batch leaves 501, plus the unlock makes
  // 502. The front entry is session 500, the first entry of the failed batch.
  ASSERT_EQ(left.size(), 502u);
  EXPECT_EQ(left.front(), session_of(500));
  EXPECT_EQ(left.back(), unlock_of("boss"));
  // The closing quote anchors the id, so session 1 is not matched as a prefix of longer ids such
  // as session 16's.
  EXPECT_EQ(read_file(rig.folder(kUserA) / "queue.json").find("00000000-0000-4000-8000-000000000001\""), std::string::npos);
}

// A rejection with a known id is described from its queue entry, and one without an id shows "?".
// Unlock rejections show game/achievement. All rejected entries leave the queue.
TEST_F(SyncRun, RejectedEntriesAreLoggedAndRemoved) {
  rig.server.on("POST", "/rest/v1/rpc/launcher_record_sessions",
                Resp::json(200, R"({"accepted":[],"rejected":[{"id":"00000000-0000-4000-8000-000000000002","reason":"zu lang"},{"reason":"?"}]})"));
  rig.server.on("POST", "/rest/v1/rpc/launcher_unlock_achievements",
                Resp::json(200, R"({"accepted":0,"rejected":[{"gameId":"moon","achievementId":"boss","reason":"unbekannt"}]})"));
  rig.open(kUserA, {session_of(1), session_of(2), unlock_of("boss")});
  rig.sign_in_session(kUserA);
  ASSERT_TRUE(run());
  EXPECT_TRUE(rig.open_queue().empty());
  EXPECT_EQ(read_file(rig.folder(kUserA) / "rejected.log"),
            "2024-05-01T10:00:00Z Sitzung 00000000-0000-4000-8000-000000000002 moon 2024-05-01T08:00:00Z bis "
            "2024-05-01T09:00:00Z: zu lang\n"
            "2024-05-01T10:00:00Z Sitzung ?: ?\n"
            "2024-05-01T10:00:00Z Erfolg moon/boss: unbekannt\n");
}

// A commit whose file write fails ends the run with the file error; a failed removal logs nothing,
// and nothing after the failing step is sent.
TEST_F(SyncRun, FailedCommitWriteEndsTheRun) {
  // Every batch gets one rejection, so a commit both rewrites the queue and appends a log line.
  rig.server.on("POST", "/rest/v1/rpc/launcher_record_sessions",
                Resp::json(200, R"({"accepted":[],"rejected":[{"reason":"zu lang"}]})"));
  for (const bool log_fails : {false, true}) {
    rig.open(kUserA, {session_of(1), unlock_of("boss")});
    rig.sign_in_session(kUserA);
    rig.server.clear_requests();
    // A non-empty directory at the target path cannot be written as a file. Blocking
    // queue.json.tmp fails the queue rewrite, and blocking rejected.log fails the log append.
    const fs::path blocker = rig.folder(kUserA) / (log_fails ? "rejected.log" : "queue.json.tmp");
    fs::create_directories(blocker / "x");

    auto failed = run();
    ASSERT_FALSE(failed) << log_fails;
    EXPECT_EQ(failed.error().kind, AccountError::Kind::Other) << log_fails;
    EXPECT_TRUE(failed.error().text.starts_with("Dateifehler: ")) << failed.error().text;
    EXPECT_EQ(rig.count("POST", "/rest/v1/rpc/launcher_unlock_achievements"), 0u) << log_fails;
    EXPECT_EQ(rig.count("POST", "/rest/v1/rpc/launcher_overview"), 0u) << log_fails;
    if (log_fails) {
      // The removal stands: the batch is gone from memory and from queue.json.
      EXPECT_EQ(rig.open_queue(), (std::vector<Pending>{unlock_of("boss")}));
      EXPECT_EQ(read_pending_queue(rig.folder(kUserA) / "queue.json"), (std::vector<Pending>{unlock_of("boss")}));
    } else {
      EXPECT_FALSE(fs::exists(rig.folder(kUserA) / "rejected.log"));
      EXPECT_EQ(read_pending_queue(rig.folder(kUserA) / "queue.json"),
                (std::vector<Pending>{session_of(1), unlock_of("boss")}));
    }
    // Clears the blocker so the next round starts with writable paths.
    fs::remove_all(blocker);
  }
}

TEST_F(SyncRun, SessionExpiredIsRetriedOnceAfterARefresh) {
  rig.open(kUserA, {session_of(1)});
  {
    // Installs a session whose access token the handler answers as expired, while its expiry lies
    // an hour ahead. Only the server's 401 can trigger the refresh.
    std::lock_guard lock(rig.service->session_lock);
    rig.service->session = AuthSession{"stale", test::refresh_token_of(kUserA, 7), kUserA, "a@x.de",
                                       std::chrono::steady_clock::now() + std::chrono::hours(1)};
  }
  int calls = 0;
  int expired_calls = 1;
  rig.server.on("POST", "/rest/v1/rpc/launcher_record_sessions", [&](const Req& r) {
    if (++calls <= expired_calls) return Resp::json(401, R"({"message":"JWT expired"})");
    auto body = nlohmann::json::parse(r.body);
    // The retry carries the refreshed token from the rig, not "stale".
    EXPECT_TRUE(r.header("Authorization")->starts_with("Bearer access:")) << *r.header("Authorization");
    return Resp::json(200, R"({"accepted":[],"rejected":[]})");
  });
  ASSERT_TRUE(run());
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(rig.count("POST", "/auth/v1/token"), 1u);
  EXPECT_EQ(rig.server.requests_to("POST", "/auth/v1/token")[0].body,
            R"({"refresh_token":")" + test::refresh_token_of(kUserA, 7) + R"("})");
  EXPECT_TRUE(rig.open_queue().empty());

  // Expired again after the refresh: the second answer is final.
  calls = 0;
  // Every call now expires. The run refreshes once and retries once, then returns session_expired
  // and keeps the queue.
  expired_calls = 5;
  rig.server.clear_requests();
  rig.open(kUserA, {session_of(1)});
  auto failed = run();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), AccountError::session_expired());
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(rig.count("POST", "/auth/v1/token"), 1u);
  EXPECT_EQ(rig.open_queue().size(), 1u);
}

TEST_F(SyncRun, NothingIsCommittedOnceTheAccountChanged) {
  // While the batch call is under way the account is closed or replaced by another one.
  for (const bool replace : {false, true}) {
    rig.open(kUserA, {session_of(1), unlock_of("boss")});
    rig.sign_in_session(kUserA);
    const std::string before = queue_file();
    // The handler changes the open account during the batch call: it either opens user B or clears
    // open_account under its lock.
    rig.server.on("POST", "/rest/v1/rpc/launcher_record_sessions", [&](const Req&) {
      if (replace)
        rig.open(kUserB, {add_of("other")});
      else {
        std::lock_guard lock(rig.service->open_account_lock);
        rig.service->open_account.reset();
      }
      // If committed, this rejection would remove the batch and write a log line; the unchanged
      // queue file proves no commit happened.
      return Resp::json(200, R"({"accepted":[],"rejected":[{"reason":"r"}]})");
    });
    rig.server.clear_requests();
    auto failed = run();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), AccountError::signed_out());
    EXPECT_EQ(queue_file(), before);
    EXPECT_FALSE(fs::exists(rig.folder(kUserA) / "rejected.log"));
    EXPECT_EQ(rig.count("POST", "/rest/v1/rpc/launcher_unlock_achievements"), 0u);
    if (replace) {
      // User B's own queue is untouched by the aborted run.
      EXPECT_EQ(rig.open_queue(), (std::vector<Pending>{add_of("other")}));
    }
  }
}

TEST_F(SyncRun, EntriesQueuedDuringTheRunWaitForTheNext) {
  rig.open(kUserA, {session_of(1)});
  rig.sign_in_session(kUserA);
  // Entries queued during the health check are outside the run's working set. The late add is
  // never sent, and removing the sent session by content removes one of its two equal copies only.
  rig.on_health = [&] {
    std::lock_guard lock(rig.service->open_account_lock);
    ASSERT_TRUE(enqueue_pending(*rig.service->open_account, {session_of(1), add_of("late")}));
  };
  ASSERT_TRUE(run());
  // The equal copy queued later survives the removal by content.
  EXPECT_EQ(rig.open_queue(), (std::vector<Pending>{session_of(1), add_of("late")}));
  EXPECT_EQ(rig.count("POST", "/rest/v1/rpc/launcher_add_to_library"), 0u);
}

TEST_F(SyncRun, ProfileFailures) {
  rig.open(kUserA);
  rig.sign_in_session(kUserA);
  const std::string current_before = read_file(rig.data / "accounts" / "current.json");

  rig.server.on("GET", "/rest/v1/profiles", Resp::json(503, ""));
  // Later steps reuse the same signed-in account, and each handler set below stays active until
  // replaced.
  ASSERT_TRUE(run());  // no connection for the profile: success, current.json as it was
  EXPECT_TRUE(fs::exists(rig.folder(kUserA) / "overview.json"));
  EXPECT_EQ(read_file(rig.data / "accounts" / "current.json"), current_before);

  rig.server.on("GET", "/rest/v1/profiles", Resp::json(200, "[]"));
  ASSERT_TRUE(run());  // "Profil nicht gefunden." is no failure of the run

  // A 409 with code 23503 counts as the account being gone. The run reports signed_out and leaves
  // current.json unchanged.
  rig.server.on("GET", "/rest/v1/profiles", Resp::json(409, R"({"code":"23503","message":"gone"})"));
  auto signed_out = run();
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(signed_out.error(), AccountError::signed_out());
  EXPECT_EQ(read_file(rig.data / "accounts" / "current.json"), current_before);

  // The profile handler still answers 409, but the overview of the wrong shape fails first. The
  // error is therefore the overview's, and the profile is never asked.
  rig.server.on("POST", "/rest/v1/rpc/launcher_overview", Resp::json(200, R"({"spiele":[]})"));
  auto bad_overview = run();
  ASSERT_FALSE(bad_overview);
  EXPECT_TRUE(bad_overview.error().text.starts_with("Unerwartete Antwort: ")) << bad_overview.error().text;
}

}  // namespace
}  // namespace forge::account
