// claim_game through the dispatcher: the catalog check comes before the account, a game is
// queued once, and a failed queue write keeps the add in memory without waking or events.
#include "library/claim.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "account/queue.hpp"
#include "account/store.hpp"
#include "common/time.hpp"
#include "lib/dispatcher.hpp"
#include "state/app_state.hpp"
#include "support/fake_host.hpp"
#include "support/temp_dir.hpp"
#include "catalog_entry.hpp"

namespace forge::library {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// now_utc returns a fixed instant plus half a second. The expected addedAt strings show that the
// fraction is dropped when the time is formatted.
class FixedClock : public Clock {
 public:
  std::chrono::system_clock::time_point now_utc() const override {
    return std::chrono::system_clock::from_time_t(1767323045) + 500ms;  // 2026-01-02T03:04:05.5Z
  }
};

using test::entry;

class ClaimGame : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installs the clock globally; TearDown resets it so later tests see the real clock. Only moon
    // is claimable in this catalog.
    set_clock_for_tests(&fixed);
    state->data_dir = dir.path();
    state->catalog.value.entries = {entry("moon", "available"), entry("sun", "coming-soon")};
    app->manage(state);
  }
  void TearDown() override { set_clock_for_tests(nullptr); }

  // An account service whose loop has "started" (events reach the fake host), with or without an
  // open account.
  void make_account(bool signed_in, std::vector<account::ServerGame> owned = {}) {
    std::optional<account::AccountStore> store;
    if (signed_in) {
      // Creates the account files for user1 under the temporary directory. The owned games become
      // overview_games, as if they came from the server.
      auto opened = account::open_account_store(dir.path(), account::AccountInfo{"user1", "a@b.de", "Ana", std::nullopt});
      ASSERT_TRUE(opened) << opened.error();
      opened->overview_games = std::move(owned);
      store = std::move(*opened);
    }
    state->account = std::make_shared<account::AccountService>(nullptr, "https://127.0.0.1:1", "key", nullptr,
                                                               dir.path(), std::move(store));
    // Setting the handle lets the service send its events to the fake host, where the tests read
    // them.
    state->account->app_handle.set(app);
  }
  fs::path queue_file() const { return dir / "accounts" / "user1" / "queue.json"; }
  // Reads the pending queue under open_account_lock, and counts zero when no account is open.
  size_t queued() {
    std::lock_guard lock(state->account->open_account_lock);
    return state->account->open_account ? state->account->open_account->queue.size() : 0;
  }
  // A zero timeout polls the wake signal without blocking.
  bool woken() { return state->account->wake.wait_for(0ms); }

  test::Answer claim(const std::string& id) {
    test::ReplyProbe probe;
    EXPECT_TRUE(lib::handle_invoke(app, platform::Invoke{"claim_game", {{"gameId", id}}, "main", probe.reply()}));
    auto answer = probe.peek();  // answered on the calling thread
    EXPECT_TRUE(answer.has_value());
    return answer.value_or(test::Answer{false, "<no answer>"});
  }

  FixedClock fixed;
  test::TempDir dir;
  test::FakeHost host;
  std::shared_ptr<platform::App> app = std::make_shared<platform::App>(host);
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
};

// Whether signed in or not, unavailable, unknown and invalid ids are rejected with no queue entry,
// no wake and no events, and the queue file is never created.
TEST_F(ClaimGame, TheCatalogIsCheckedBeforeTheAccount) {
  for (bool signed_in : {false, true}) {
    make_account(signed_in);
    host.clear();
    for (const char* id : {"sun", "mars"}) {
      test::Answer a = claim(id);
      EXPECT_FALSE(a.ok);
      EXPECT_EQ(a.payload, "Dieses Spiel kann man noch nicht holen.") << id << " signed in: " << signed_in;
    }
    test::Answer bad = claim("Mond");
    EXPECT_EQ(bad.payload, "Ungültige Spiel-ID: Mond");
    EXPECT_EQ(queued(), 0u);
    EXPECT_FALSE(woken());
    EXPECT_TRUE(host.events().empty());
  }
  EXPECT_FALSE(fs::exists(queue_file()));
}

TEST_F(ClaimGame, WithoutAnAccountItAsksToSignIn) {
  make_account(false);
  test::Answer a = claim("moon");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.payload, "Bitte melde dich zuerst an.");
  EXPECT_FALSE(woken());
  EXPECT_TRUE(host.events().empty());
}

// The first claim answers the library with the new game stamped by the fixed clock, then wakes the
// loop and sends one account-changed and one library-changed event carrying that same list.
TEST_F(ClaimGame, ADoubleClaimQueuesOneAdd) {
  make_account(true);
  test::Answer first = claim("moon");
  ASSERT_TRUE(first.ok) << first.payload;
  const std::string list =
      R"([{"gameId":"moon","addedAt":"2026-01-02T03:04:05Z","playtimeMinutes":0,"lastPlayedAt":null,"unlocked":{}}])";
  EXPECT_EQ(first.payload, list);
  EXPECT_TRUE(woken());
  EXPECT_EQ(host.events_named("account-changed").size(), 1u);
  ASSERT_EQ(host.events_named("library-changed").size(), 1u);
  EXPECT_EQ(host.events_named("library-changed")[0].payload, list);

  // This snapshot shows that the repeat claim rewrites nothing: the file keeps its bytes and still
  // holds a single Add.
  const std::string file = test::read_file(queue_file());
  test::Answer second = claim("moon");
  ASSERT_TRUE(second.ok) << second.payload;
  EXPECT_EQ(second.payload, list);
  EXPECT_EQ(queued(), 1u);
  EXPECT_EQ(test::read_file(queue_file()), file);
  auto on_disk = account::read_pending_queue(queue_file());
  ASSERT_EQ(on_disk.size(), 1u);
  EXPECT_EQ(on_disk[0], (account::Pending{account::Pending::Add{"moon", "2026-01-02T03:04:05Z"}}));
  // The repeat still wakes the loop and sends the library; the status did not change.
  EXPECT_TRUE(woken());
  EXPECT_EQ(host.events_named("account-changed").size(), 1u);
  EXPECT_EQ(host.events_named("library-changed").size(), 2u);
}

// A server-owned game keeps its server addedAt, and its 120 becomes playtimeMinutes 2. Nothing is
// queued or written, yet the loop is woken and the library is sent.
TEST_F(ClaimGame, AGameOwnedOnTheServerQueuesNothing) {
  make_account(true, {account::ServerGame{"moon", "2025-05-05T05:05:05Z", 120, std::nullopt, {}}});
  test::Answer a = claim("moon");
  ASSERT_TRUE(a.ok) << a.payload;
  EXPECT_TRUE(a.payload.starts_with(R"([{"gameId":"moon","addedAt":"2025-05-05T05:05:05Z","playtimeMinutes":2,)"))
      << a.payload;
  EXPECT_EQ(queued(), 0u);
  EXPECT_FALSE(fs::exists(queue_file()));
  EXPECT_TRUE(woken());
  EXPECT_EQ(host.events_named("library-changed").size(), 1u);
}

TEST_F(ClaimGame, AFailedQueueWriteKeepsTheAddInMemoryWithoutWakeOrEvents) {
  make_account(true);
  // A file where the account folder should be: the queue cannot be written.
  fs::remove_all(dir / "accounts" / "user1");
  test::write_file(dir / "accounts" / "user1", "blocked");

  test::Answer failed = claim("moon");
  EXPECT_FALSE(failed.ok);
  EXPECT_TRUE(failed.payload.starts_with("Dateifehler: ")) << failed.payload;
  // The add stays in memory even though writing failed, but the loop is not woken and no event is
  // sent.
  EXPECT_EQ(queued(), 1u);
  EXPECT_FALSE(woken());
  EXPECT_TRUE(host.events().empty());

  // The kept add already puts the game in the library: the repeat writes nothing and answers.
  test::Answer again = claim("moon");
  ASSERT_TRUE(again.ok) << again.payload;
  EXPECT_TRUE(again.payload.starts_with(R"([{"gameId":"moon","addedAt":"2026-01-02T03:04:05Z",)")) << again.payload;
  EXPECT_EQ(queued(), 1u);
  EXPECT_EQ(test::read_file(dir / "accounts" / "user1"), "blocked");
  EXPECT_TRUE(woken());
}

}  // namespace
}  // namespace forge::library
