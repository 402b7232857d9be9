/*
 * Tests how AccountService keeps its access token: when ensure_access_token reuses the session's
 * token or renews it through the token endpoint, and how force_refresh handles a stored refresh
 * token, a rejected or failed renewal and another user's session. It also covers how expiry_after
 * saturates and how sign_out_remote clears the session and the stored token. The Session fixture
 * installs a clock that moves only when a test sets it, and a fake token endpoint that each test
 * steers through shared flags. grants counts the renewals served, so the numbered tokens access-N
 * and refresh-N show which renewal produced a value.
 */
#include "account/auth.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "account/api.hpp"
#include "common/time.hpp"
#include "fakes.hpp"
#include "shop_rig.hpp"

namespace forge::account {
namespace {

using namespace std::chrono_literals;
using forge::test::Req;
using forge::test::Resp;
using std::chrono::steady_clock;

// The monotonic clock stands still unless a test moves it.
class StillClock : public Clock {
 public:
  // Returns the field below, so expiry comparisons in the tests are exact to the tick. The
  // starting point lies far from the clock's zero, so offsets such as -10s subtract without
  // reaching it.
  steady_clock::time_point now_mono() const override { return now; }
  steady_clock::time_point now = steady_clock::time_point(1000h);
};

using test::kUserA;
using test::kUserB;

class Session : public ::testing::Test {
 protected:
  // The clock must be installed before any call reads the time. TearDown removes it so later tests
  // see the real one. The handler works in a fixed order: optional delay, count the grant, answer
  // 400 refresh_token_already_used if reject_refresh is set, otherwise 503 if service_down is set,
  // otherwise grant n. A test setting both flags therefore sees the rejection.
  void SetUp() override {
    set_clock_for_tests(&clock);
    rig.server.on("POST", "/auth/v1/token", [this](const Req& req) {
      if (token_delay.count() > 0) std::this_thread::sleep_for(token_delay);
      // The count rises before the flags are checked, so rejected and failed requests are counted
      // as grants too.
      const int n = ++grants;
      if (reject_refresh) return Resp::json(400, R"({"error_code":"refresh_token_already_used","msg":"used"})");
      if (service_down) return Resp::json(503, "");
      (void)req;
      return Resp::json(200, fmt_token(n));
    });
  }
  void TearDown() override { set_clock_for_tests(nullptr); }

  // Builds the body of the n-th grant: access-n, refresh-n, a lifetime of 3600 s and the fixture's
  // current user. Tests change that user to make a renewal bring someone else.
  std::string fmt_token(int n) const {
    return std::string(R"({"access_token":"access-)") + std::to_string(n) + R"(","refresh_token":"refresh-)" +
           std::to_string(n) + R"(","expires_in":3600,"user":{"id":")" + user + R"(","email":"a@x.de"}})";
  }

  // The expiry lies left seconds after the still clock's now. A negative value gives a session
  // that has already expired.
  AuthSession session_expiring_in(std::chrono::seconds left, std::string user_id = kUserA) {
    return AuthSession{"access-old", "refresh-old", std::move(user_id), "a@x.de", clock.now + left};
  }

  std::vector<Req> token_requests() const { return rig.server.requests_to("POST", "/auth/v1/token"); }

  AccountService& service() { return *rig.service; }
  test::FakeCredentials& stored() { return *rig.credentials; }

  StillClock clock;
  test::ServiceRig rig;
  // Atomic because the handler runs on the fake server's threads, several of them at once in
  // ConcurrentCallersShareOneRefresh.
  std::atomic<int> grants{0};
  std::atomic<bool> reject_refresh{false}, service_down{false};
  std::chrono::milliseconds token_delay{0};
  std::string user = kUserA;
};

// With 301 s left the old token is reused without a request, but 300 s left already renews, so the
// renewal margin includes 300 s. The renewed session takes refresh-1 and the grant's user and
// email, and expires 3600 s after now. An already expired session (-10 s) renews as grant 2.
TEST_F(Session, ReusedWithMoreThan300SecondsLeftRenewedAtExactly300) {
  service().session = session_expiring_in(301s);
  auto reused = ensure_access_token(service(), kUserA);
  ASSERT_TRUE(reused) << debug_string(reused.error());
  EXPECT_EQ(*reused, "access-old");
  EXPECT_TRUE(token_requests().empty());

  service().session = session_expiring_in(300s);
  auto renewed = ensure_access_token(service(), kUserA);
  ASSERT_TRUE(renewed) << debug_string(renewed.error());
  EXPECT_EQ(*renewed, "access-1");
  ASSERT_EQ(token_requests().size(), 1u);
  EXPECT_EQ(token_requests()[0].body, R"({"refresh_token":"refresh-old"})");
  EXPECT_EQ(token_requests()[0].query, "grant_type=refresh_token");
  EXPECT_EQ(stored().stored, "refresh-1");
  ASSERT_TRUE(service().session);
  EXPECT_EQ(service().session->refresh_token, "refresh-1");
  EXPECT_EQ(service().session->user_id, kUserA);
  EXPECT_EQ(service().session->email, "a@x.de");
  EXPECT_EQ(service().session->expires_at, clock.now + 3600s);

  service().session = session_expiring_in(-10s);
  EXPECT_EQ(ensure_access_token(service(), kUserA).value_or(""), "access-2");
}

// With neither a session nor a stored token, both calls answer signed_out before any network
// traffic.
TEST_F(Session, NothingToRenewWithIsSignedOutWithoutARequest) {
  EXPECT_EQ(ensure_access_token(service(), kUserA).error(), AccountError::signed_out());
  EXPECT_EQ(force_refresh(service()).error(), AccountError::signed_out());
  EXPECT_TRUE(rig.server.requests().empty());
}

TEST_F(Session, StoredTokenRenewsWhenThereIsNoSession) {
  stored().stored = "refresh-stored";
  auto token = ensure_access_token(service(), kUserA);
  ASSERT_TRUE(token) << debug_string(token.error());
  EXPECT_EQ(*token, "access-1");
  EXPECT_EQ(token_requests().at(0).body, R"({"refresh_token":"refresh-stored"})");
  EXPECT_EQ(stored().stored, "refresh-1");
}

// A store that cannot be read becomes AccountError::other carrying the store's own message, and no
// renewal is attempted.
TEST_F(Session, UnreadableStoreIsOtherWithItsMessage) {
  stored().fail_load = "Die Anmeldung ließ sich im Schlüsselbund nicht lesen: kaputt";
  EXPECT_EQ(load_stored_refresh_token(service()).error(), AccountError::other(*stored().fail_load));
  EXPECT_EQ(ensure_access_token(service(), kUserA).error(), AccountError::other(*stored().fail_load));
  EXPECT_EQ(force_refresh(service()).error(), AccountError::other(*stored().fail_load));
  EXPECT_TRUE(rig.server.requests().empty());
}

// A 400 rejection ends the sign-in: the session and the stored token are both dropped. The second
// half uses force_refresh with a failing removal and still gets signed_out.
TEST_F(Session, RejectedRefreshClearsSessionAndStoredToken) {
  reject_refresh = true;
  stored().stored = "refresh-old";
  service().session = session_expiring_in(10s);
  EXPECT_EQ(ensure_access_token(service(), kUserA).error(), AccountError::signed_out());
  EXPECT_FALSE(service().session);
  EXPECT_FALSE(stored().stored);

  // A removal that fails afterwards is not reported: the answer is still SignedOut.
  stored().stored = "refresh-2";
  stored().fail_remove = "nope";
  service().session = session_expiring_in(10s);
  EXPECT_EQ(force_refresh(service()).error(), AccountError::signed_out());
  EXPECT_FALSE(service().session);
}

// A 503 is no_connection and leaves everything as it was, down to the old token's 10 s expiry.
TEST_F(Session, FailedRefreshKeepsSessionAndStoredToken) {
  service_down = true;
  stored().stored = "refresh-old";
  service().session = session_expiring_in(10s);
  EXPECT_EQ(ensure_access_token(service(), kUserA).error(), AccountError::no_connection());
  ASSERT_TRUE(service().session);
  EXPECT_EQ(service().session->access_token, "access-old");
  EXPECT_EQ(service().session->expires_at, clock.now + 10s);
  EXPECT_EQ(stored().stored, "refresh-old");
}

TEST_F(Session, UnreachableServiceKeepsBoth) {
  // Nothing listens at the service's address.
  std::string url = forge::test::refused_url("");
  while (!url.empty() && url.back() == '/') url.pop_back();
  // A second service shares the rig's HTTP client, credentials and data folder but points at an
  // address that refuses connections. A refused connection is reported like a 503, and both tokens
  // stay.
  AccountService offline(rig.service->http_client, url, test::kTestKey, rig.credentials, rig.data.path(), std::nullopt);
  stored().stored = "refresh-old";
  offline.session = session_expiring_in(10s);
  EXPECT_EQ(force_refresh(offline).error(), AccountError::no_connection());
  EXPECT_EQ(offline.session->refresh_token, "refresh-old");
  EXPECT_EQ(stored().stored, "refresh-old");
}

// A live session of another user is neither reused nor cleared, and no request goes out. In the
// second half the renewal grants user B while A is asked for: A gets signed_out, but B's new
// session replaces the old one.
TEST_F(Session, SessionOfAnotherUserIsSignedOutAndStays) {
  service().session = session_expiring_in(1000s, kUserB);
  EXPECT_EQ(ensure_access_token(service(), kUserA).error(), AccountError::signed_out());
  ASSERT_TRUE(service().session);
  EXPECT_EQ(service().session->user_id, kUserB);
  EXPECT_TRUE(rig.server.requests().empty());

  // A renewal that brings another user is refused the same way, and the new session stays.
  user = kUserB;
  service().session = session_expiring_in(10s, kUserA);
  EXPECT_EQ(ensure_access_token(service(), kUserA).error(), AccountError::signed_out());
  EXPECT_EQ(service().session->user_id, kUserB);
}

// force_refresh renews even with 3000 s left and accepts whichever user the grant brings.
TEST_F(Session, ForceRefreshRenewsWhateverTheExpiryAndUser) {
  user = kUserB;
  service().session = session_expiring_in(3000s, kUserA);
  ASSERT_TRUE(force_refresh(service()));
  EXPECT_EQ(service().session->access_token, "access-1");
  EXPECT_EQ(service().session->user_id, kUserB);
}

// A failed save does not fail the renewal: memory holds refresh-1 while the store keeps
// refresh-old.
TEST_F(Session, RefreshSucceedsWhenTheStoreRefusesTheNewToken) {
  stored().stored = "refresh-old";
  stored().fail_save = "voll";
  service().session = session_expiring_in(10s);
  auto token = ensure_access_token(service(), kUserA);
  ASSERT_TRUE(token) << debug_string(token.error());
  EXPECT_EQ(*token, "access-1");
  EXPECT_EQ(service().session->refresh_token, "refresh-1");
  EXPECT_EQ(stored().stored, "refresh-old");
}

// Four threads ask at once while the 300 ms delay keeps the first renewal in flight. Only one
// grant is served, and every caller receives its token access-1.
TEST_F(Session, ConcurrentCallersShareOneRefresh) {
  stored().stored = "refresh-stored";
  token_delay = 300ms;
  std::vector<std::string> tokens(4);
  std::vector<std::thread> callers;
  for (size_t i = 0; i < tokens.size(); ++i) {
    callers.emplace_back([&, i] { tokens[i] = ensure_access_token(service(), kUserA).value_or("failed"); });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(grants.load(), 1);
  for (const auto& t : tokens) EXPECT_EQ(t, "access-1");
}

// expires_in is 2^64-1 seconds, which cannot be added to now, so the expiry saturates at the
// clock's maximum. The second call reuses the token, so only one request is made.
TEST_F(Session, HugeLifetimeSaturates) {
  rig.server.on("POST", "/auth/v1/token",
                Resp::json(200, R"({"access_token":"a","refresh_token":"r","expires_in":18446744073709551615,)"
                                R"("user":{"id":"aaaaaaaa-0000-4000-8000-00000000000a"}})"));
  stored().stored = "refresh-stored";
  ASSERT_TRUE(ensure_access_token(service(), kUserA));
  EXPECT_EQ(service().session->expires_at, steady_clock::time_point::max());
  EXPECT_TRUE(ensure_access_token(service(), kUserA));
  EXPECT_EQ(token_requests().size(), 1u);
}

// 9e9 s still fits after now while 9.3e9 s saturates, so the limit of this clock lies between
// them. From max - 1s, adding 1 s reaches max - 1s + 1s exactly and adding 2 s saturates. A start
// before the epoch adds normally: -5 s plus 5 gives 0.
TEST(ExpiryAfter, AddsOrSaturates) {
  const auto max = steady_clock::time_point::max();
  const auto now = steady_clock::time_point(5s);
  EXPECT_EQ(expiry_after(now, 0), now);
  EXPECT_EQ(expiry_after(now, 3600), now + 3600s);
  EXPECT_EQ(expiry_after(now, 9'000'000'000ull), now + std::chrono::seconds(9'000'000'000ll));
  EXPECT_EQ(expiry_after(now, 9'300'000'000ull), max);
  EXPECT_EQ(expiry_after(now, UINT64_MAX), max);
  EXPECT_EQ(expiry_after(max - 1s, 1), max - 1s + 1s);
  EXPECT_EQ(expiry_after(max - 1s, 2), max);
  EXPECT_EQ(expiry_after(steady_clock::time_point(-5s), 5), steady_clock::time_point(0s));
}

// ---------------------------------------------------------------------------------------------
// Sign-out

TEST_F(Session, SignOutSendsTheSessionsTokenAndRemovesTheStoredOne) {
  // Sign-out posts to logout with scope=local, using the session's access token as Bearer and the
  // test API key. Afterwards the session and the stored token are gone.
  rig.server.on("POST", "/auth/v1/logout", Resp::json(204, ""));
  service().session = session_expiring_in(1000s);
  stored().stored = "refresh-old";
  EXPECT_TRUE(sign_out_remote(service()));
  EXPECT_FALSE(service().session);
  EXPECT_FALSE(stored().stored);
  auto seen = rig.server.requests_to("POST", "/auth/v1/logout");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].query, "scope=local");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer access-old");
  EXPECT_EQ(seen[0].header("apikey"), test::kTestKey);
}

// Without a session no request is sent, but the store removal runs on every call, even when
// nothing is stored: two calls give two removes.
TEST_F(Session, SignOutWithoutSessionSendsNothing) {
  stored().stored = "refresh-old";
  EXPECT_TRUE(sign_out_remote(service()));
  EXPECT_FALSE(stored().stored);
  EXPECT_TRUE(sign_out_remote(service())) << "nothing stored is fine";
  EXPECT_EQ(stored().removes, 2);
  EXPECT_TRUE(rig.server.requests().empty());
}

// The server's 500 is not reported. Only the failed store removal comes back as the error, and the
// session is cleared regardless.
TEST_F(Session, SignOutReportsOnlyTheRemoval) {
  rig.server.on("POST", "/auth/v1/logout", Resp::json(500, R"({"msg":"down"})"));
  service().session = session_expiring_in(1000s);
  stored().fail_remove = "Die Anmeldung ließ sich im Schlüsselbund nicht löschen: x";
  auto out = sign_out_remote(service());
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), *stored().fail_remove);
  EXPECT_FALSE(service().session);
}

// The logout answer is held back 20 s. The call returns after about 5 s (checked between 4.5 s and
// 15 s) and still clears the session and the stored token.
TEST_F(Session, SlowSignOutIsAbandonedAfterFiveSeconds) {
  Resp slow = Resp::json(204, "");
  slow.head_delay = 20s;  // past the 5 s by more than a busy machine can add
  rig.server.on("POST", "/auth/v1/logout", slow);
  service().session = session_expiring_in(1000s);
  stored().stored = "refresh-old";
  const auto start = steady_clock::now();
  EXPECT_TRUE(sign_out_remote(service()));
  const auto took = steady_clock::now() - start;
  EXPECT_GE(took, 4500ms);
  EXPECT_LT(took, 15000ms);
  EXPECT_FALSE(service().session);
  EXPECT_FALSE(stored().stored);
}

}  // namespace
}  // namespace forge::account
