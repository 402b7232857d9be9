#include "account/loop.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "account/commands.hpp"
#include "account/status.hpp"
#include "shop_rig.hpp"

namespace forge::account {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using forge::test::read_file;
using test::add_of;
using test::kSignedOut;
using test::kUserA;
using test::kUserB;
using test::Req;
using test::Resp;
using test::session_of;

// The pages of a test. The host stays for the rest of the process: an account loop, once started,
// runs on after the test.
struct Pages {
  forge::test::FakeHost* host = &forge::test::lasting_fake_host();
  platform::AppHandle app = std::make_shared<platform::App>(*host);

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : host->events()) out.push_back(e.event);
    return out;
  }
  std::vector<std::string> statuses() const {
    std::vector<std::string> out;
    for (const auto& e : host->events_named("account-changed")) out.push_back(e.payload);
    return out;
  }
  std::string last_library() const { return host->events_named("library-changed").back().payload; }
};

class AccountLoop : public ::testing::Test {
 protected:
  void start(std::chrono::steady_clock::duration period = 1h) { start_account_service(rig.service, pages.app, period); }
  // Waits until "library-changed" has been sent `n` times, then a little longer for stragglers.
  void settle(size_t library_events) {
    ASSERT_TRUE(pages.host->wait_for_event("library-changed", library_events)) << ::testing::PrintToString(pages.names());
    std::this_thread::sleep_for(200ms);
  }

  // One synchronisation of A's open account that the service rejects: A is closed keeping its
  // queue, no session and no stored token are left, and one sign-out went up with `access_token`.
  void expect_rejected_run_signed_out(const std::string& access_token) {
    auto result = sync_once(*rig.service);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), AccountError::signed_out());
    EXPECT_FALSE(rig.open_user());
    EXPECT_FALSE(rig.session_user());
    EXPECT_FALSE(rig.credentials->stored);
    EXPECT_NE(read_file(rig.folder(kUserA) / "queue.json").find("moon"), std::string::npos);  // kept
    EXPECT_FALSE(fs::exists(rig.data / "accounts" / "current.json"));
    const auto logout = rig.server.requests_to("POST", "/auth/v1/logout");
    ASSERT_EQ(logout.size(), 1u);
    EXPECT_EQ(logout[0].header("Authorization"), "Bearer " + access_token);
    EXPECT_EQ(logout[0].query, "scope=local");
  }

  test::ShopRig rig;
  Pages pages;
};

TEST_F(AccountLoop, StatusJson) {
  EXPECT_EQ(serialize_account_status(status_snapshot(*rig.service)), kSignedOut);
  rig.open(kUserA, {add_of("a"), add_of("b")});
  rig.service->online = false;
  EXPECT_EQ(serialize_account_status(status_snapshot(*rig.service)),
            R"({"signedIn":true,"username":null,"memberSince":null,"online":false,"pending":2})");
  {
    std::lock_guard lock(rig.service->open_account_lock);
    rig.service->open_account->info.username = "nö\"va";
    rig.service->open_account->info.member_since = "2023-01-02T03:04:05+00:00";
  }
  EXPECT_EQ(serialize_account_status(status_snapshot(*rig.service)),
            R"({"signedIn":true,"username":"nö\"va","memberSince":"2023-01-02T03:04:05+00:00","online":false,"pending":2})");
}

TEST_F(AccountLoop, EventsOnlyAfterStartAccountChangedOnlyOnChange) {
  emit_account_changes(*rig.service);
  EXPECT_TRUE(pages.host->events().empty());
  EXPECT_FALSE(rig.service->last_status);

  ASSERT_TRUE(rig.service->app_handle.set(pages.app));
  EXPECT_FALSE(rig.service->app_handle.set(std::make_shared<platform::App>(*pages.host)));  // the first one stays
  emit_account_changes(*rig.service);
  emit_account_changes(*rig.service);
  EXPECT_EQ(pages.names(), (std::vector<std::string>{"account-changed", "library-changed", "library-changed"}));
  EXPECT_EQ(pages.statuses(), (std::vector<std::string>{kSignedOut}));
  EXPECT_EQ(pages.last_library(), "[]");

  rig.open(kUserA, {add_of("moon", "2024-05-01T09:00:00Z")});
  emit_account_changes(*rig.service);
  EXPECT_EQ(pages.statuses().back(), R"({"signedIn":true,"username":null,"memberSince":null,"online":true,"pending":1})");
  EXPECT_EQ(pages.last_library(),
            R"([{"gameId":"moon","addedAt":"2024-05-01T09:00:00Z","playtimeMinutes":0,"lastPlayedAt":null,"unlocked":{}}])");
  EXPECT_TRUE(pages.host->events().back().window == std::nullopt);  // to all pages
}

TEST_F(AccountLoop, TheServiceDoesNotKeepTheApplicationThatOwnsIt) {
  // The application holds the service through its state, the service the application's handle.
  struct Owner {
    std::shared_ptr<AccountService> account;
  };
  ASSERT_TRUE(pages.app->manage(std::make_shared<Owner>(Owner{rig.service})));
  ASSERT_TRUE(rig.service->app_handle.set(pages.app));
  EXPECT_EQ(rig.service->app_handle.get(), pages.app);

  const std::weak_ptr<platform::App> app = pages.app;
  pages.app.reset();
  EXPECT_TRUE(app.expired()) << "the handle in the service keeps its owner alive";
  EXPECT_EQ(rig.service->app_handle.get(), nullptr);
  EXPECT_FALSE(rig.service->app_handle.set(std::make_shared<platform::App>(*pages.host)))  // still set once
      << "a handle whose application is gone counts as set";
  emit_account_changes(*rig.service);  // nobody to tell: nothing happens
  EXPECT_TRUE(pages.host->events().empty());
}

TEST_F(AccountLoop, SyncOnceSetsTheOnlineFlag) {
  ASSERT_TRUE(rig.service->app_handle.set(pages.app));
  rig.service->online = false;
  ASSERT_TRUE(sync_once(*rig.service));  // no account: no request, online all the same
  EXPECT_TRUE(rig.server.requests().empty());
  EXPECT_TRUE(rig.service->online);
  EXPECT_EQ(pages.names(), (std::vector<std::string>{"account-changed", "library-changed"}));

  rig.open(kUserA, {add_of("moon")});
  rig.sign_in_session(kUserA);
  rig.server.on("GET", "/auth/v1/health", Resp::json(503, ""));
  auto offline = sync_once(*rig.service);
  ASSERT_FALSE(offline);
  EXPECT_EQ(offline.error(), AccountError::no_connection());
  EXPECT_FALSE(rig.service->online);
  EXPECT_EQ(pages.statuses().back(), R"({"signedIn":true,"username":null,"memberSince":null,"online":false,"pending":1})");

  rig.server.on("GET", "/auth/v1/health", Resp::json(500, R"({"message":"kaputt"})"));
  EXPECT_FALSE(sync_once(*rig.service));
  EXPECT_FALSE(rig.service->online);  // other failures leave it
}

TEST_F(AccountLoop, SignedOutRunEndsTheSessionOfThatAccount) {
  rig.open(kUserA, {add_of("moon")});
  rig.sign_in_session(kUserA);
  rig.credentials->stored = test::refresh_token_of(kUserA, 100);
  rig.server.on("POST", "/rest/v1/rpc/launcher_add_to_library",
                Resp::json(403, R"({"error_code":"session_not_found","msg":"gone"})"));
  expect_rejected_run_signed_out(std::string("access:") + kUserA);
}

TEST_F(AccountLoop, SignedOutRunLeavesAnotherUsersSignIn) {
  // Another user signs in while the run waits: fully (account and session), or only as far as
  // the session (the sign-in has not reached its account step yet).
  for (const bool account_too : {true, false}) {
    rig.open(kUserA, {add_of("moon")});
    rig.sign_in_session(kUserA);
    rig.credentials->stored = test::refresh_token_of(kUserA, 100);
    rig.on_health = [&] {
      rig.start_sign_in();
      rig.sign_in_session(kUserB);
      rig.credentials->stored = test::refresh_token_of(kUserB, 100);
      if (account_too) rig.open(kUserB);
    };
    rig.server.clear_requests();
    auto result = sync_once(*rig.service);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), AccountError::signed_out());
    EXPECT_EQ(rig.session_user(), kUserB) << account_too;
    EXPECT_EQ(rig.credentials->stored, test::refresh_token_of(kUserB, 100)) << account_too;
    EXPECT_EQ(rig.count("POST", "/auth/v1/logout"), 0u) << account_too;
    if (account_too) {
      EXPECT_EQ(rig.open_user(), kUserB);
    }
    rig.on_health = nullptr;
  }
}

// A sign-in of B stored its token and was cut off; a later start without network kept A open.
// The run renews B's session from that token, which is not A's: A is closed, and B's session
// and stored token end with it, so the next start does not open B's account unasked.
TEST_F(AccountLoop, SignedOutRunEndsAnotherUsersSessionRenewedFromItsStoredToken) {
  rig.open(kUserA, {add_of("moon")});
  rig.credentials->stored = test::refresh_token_of(kUserB);
  expect_rejected_run_signed_out(std::string("access:") + kUserB + ":1");
  EXPECT_EQ(rig.count("POST", "/rest/v1/rpc/launcher_add_to_library"), 0u);  // A's entry never went up as B's
}

TEST_F(AccountLoop, StartWithoutStoredTokenClosesTheAccountKeepingItsQueue) {
  rig.open(kUserA, {add_of("moon"), session_of(1)});
  start();
  settle(1);
  EXPECT_EQ(pages.statuses(), (std::vector<std::string>{kSignedOut}));
  EXPECT_FALSE(rig.open_user());
  EXPECT_TRUE(rig.service->online);
  EXPECT_FALSE(fs::exists(rig.data / "accounts" / "current.json"));
  EXPECT_NE(read_file(rig.folder(kUserA) / "queue.json").find("moon"), std::string::npos);
  // Nobody is signed in: a wake makes no request.
  rig.service->wake.notify();
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(rig.server.requests().empty());
}

TEST_F(AccountLoop, StartWithARejectedTokenSignsOut) {
  rig.open(kUserA, {add_of("moon")});
  rig.credentials->stored = "refresh:revoked";
  start();
  settle(1);
  EXPECT_EQ(pages.statuses(), (std::vector<std::string>{kSignedOut}));
  EXPECT_FALSE(rig.credentials->stored);
  EXPECT_FALSE(rig.session_user());
  EXPECT_TRUE(fs::exists(rig.folder(kUserA) / "queue.json"));
  EXPECT_EQ(rig.calls(), (std::vector<std::string>{"POST /auth/v1/token"}));
}

TEST_F(AccountLoop, StartOfflineKeepsTheAccountAndRetriesOnWake) {
  rig.open(kUserA, {add_of("moon")});
  rig.credentials->stored = test::refresh_token_of(kUserA);
  rig.token_down = true;
  start();
  settle(1);
  EXPECT_EQ(pages.statuses(),
            (std::vector<std::string>{R"({"signedIn":true,"username":null,"memberSince":null,"online":false,"pending":1})"}));
  EXPECT_EQ(rig.calls(), (std::vector<std::string>{"POST /auth/v1/token"}));
  EXPECT_EQ(rig.credentials->stored, test::refresh_token_of(kUserA));

  // The retry's synchronisation renews the session with the stored token.
  {
    std::lock_guard lock(rig.mutex);
    rig.token_down = false;
  }
  rig.service->wake.notify();
  settle(2);
  EXPECT_EQ(rig.count("POST", "/auth/v1/token"), 2u);
  EXPECT_EQ(rig.count("POST", "/rest/v1/rpc/launcher_add_to_library"), 1u);
  EXPECT_EQ(pages.statuses().back(),
            R"({"signedIn":true,"username":"nova","memberSince":"2023-01-02T03:04:05+00:00","online":true,"pending":0})");
}

TEST_F(AccountLoop, StartWithAnotherUsersTokenOpensThatAccount) {
  rig.open(kUserA, {add_of("moon")});
  rig.credentials->stored = test::refresh_token_of(kUserB);
  start();
  settle(2);  // the synchronisation's events, then the loop's own
  EXPECT_EQ(rig.open_user(), kUserB);
  EXPECT_NE(read_file(rig.folder(kUserA) / "queue.json").find("moon"), std::string::npos);
  const std::string current = read_file(rig.data / "accounts" / "current.json");
  EXPECT_NE(current.find(kUserB), std::string::npos) << current;
  EXPECT_NE(current.find("\"username\": \"nova\""), std::string::npos) << current;
  EXPECT_EQ(rig.count("GET", "/auth/v1/health"), 1u);
  EXPECT_EQ(rig.count("POST", "/rest/v1/rpc/launcher_add_to_library"), 0u);  // A's add is not B's
  EXPECT_EQ(pages.statuses(),
            (std::vector<std::string>{R"({"signedIn":true,"username":"nova","memberSince":"2023-01-02T03:04:05+00:00","online":true,"pending":0})"}));
  EXPECT_EQ(pages.names(), (std::vector<std::string>{"account-changed", "library-changed", "library-changed"}));
  EXPECT_NE(pages.last_library().find("\"gameId\":\"moon\""), std::string::npos);  // B's overview
}

TEST_F(AccountLoop, WakesDuringASynchronisationFoldIntoOne) {
  rig.open(kUserA);
  rig.credentials->stored = test::refresh_token_of(kUserA);
  std::atomic<int> health{0};
  rig.on_health = [&] {
    if (++health == 1)
      for (int i = 0; i < 10; ++i) rig.service->wake.notify();
  };
  start();
  settle(3);  // first synchronisation, the loop's emission, one more synchronisation
  EXPECT_EQ(health.load(), 2);
  EXPECT_EQ(pages.host->events_named("library-changed").size(), 3u);
}

TEST_F(AccountLoop, SynchronisesAgainAfterThePeriod) {
  rig.open(kUserA);
  rig.credentials->stored = test::refresh_token_of(kUserA);
  start(150ms);
  ASSERT_TRUE(pages.host->wait_for_event("library-changed", 4, 5s));
  EXPECT_GE(rig.count("GET", "/auth/v1/health"), 3u);
  sign_out_locally(*rig.service, true);  // quiet from here on
  std::this_thread::sleep_for(300ms);
}

// A sign-in that completes between the session restore and the loop's use of its outcome wins.
TEST_F(AccountLoop, RestoreOutcomeDoesNotUndoASignInThatCameMeanwhile) {
  const auto sign_in_b = [&] {
    auto status = login(*rig.service, "b@x.de", "pw");
    ASSERT_TRUE(status) << status.error();
  };

  // No token stored when the restore looked.
  rig.open(kUserA, {add_of("moon")});
  uint64_t start_changes = rig.service->open_account_changes;
  RestoreOutcome outcome = restore_session(*rig.service);
  ASSERT_EQ(outcome.kind, Restore::NoToken);
  sign_in_b();
  EXPECT_FALSE(apply_restore(*rig.service, outcome, start_changes));
  EXPECT_EQ(rig.open_user(), kUserB);

  // The restore found user A's token and renewed it.
  sign_out_locally(*rig.service, true);
  rig.open(kUserA, {add_of("moon")});
  rig.credentials->stored = test::refresh_token_of(kUserA);
  start_changes = rig.service->open_account_changes;
  outcome = restore_session(*rig.service);
  ASSERT_EQ(outcome.kind, Restore::Restored);
  EXPECT_EQ(outcome.user_id, kUserA);
  sign_in_b();
  EXPECT_TRUE(apply_restore(*rig.service, outcome, start_changes));
  EXPECT_EQ(rig.open_user(), kUserB);
  ASSERT_TRUE(sync_once(*rig.service));
  EXPECT_EQ(rig.open_user(), kUserB);
  EXPECT_EQ(rig.session_user(), kUserB);
  EXPECT_TRUE(rig.credentials->stored->starts_with(std::string("refresh:") + kUserB));

  // A failed restore does not mark offline what the sign-in has just reached.
  start_changes = rig.service->open_account_changes;
  sign_in_b();
  EXPECT_FALSE(apply_restore(*rig.service, RestoreOutcome{Restore::Failed, {}, {}}, start_changes));
  EXPECT_TRUE(rig.service->online);
  EXPECT_EQ(rig.open_user(), kUserB);

  // Without a sign-in in between the outcomes apply as usual.
  start_changes = rig.service->open_account_changes;
  EXPECT_FALSE(apply_restore(*rig.service, RestoreOutcome{Restore::Failed, {}, {}}, start_changes));
  EXPECT_FALSE(rig.service->online);
  EXPECT_EQ(rig.open_user(), kUserB);
  EXPECT_TRUE(apply_restore(*rig.service, RestoreOutcome{Restore::Restored, kUserA, "a@x.de"}, start_changes));
  EXPECT_EQ(rig.open_user(), kUserA);
  EXPECT_TRUE(rig.service->online);
}

}  // namespace
}  // namespace forge::account
