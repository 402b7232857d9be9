/*
 * Tests the account commands built on AccountService. login trims the address, obtains a session,
 * stores the refresh token, opens the user's local store, imports an older library file once and
 * synchronises. logout weighs a force flag against unsent queue entries and a running game, and
 * sync_now reports the library or a German error text. The same commands are also reached through
 * the dispatcher. The fixture's ShopRig supplies a fake server, credential store and data folder.
 * SetUp points AppState at the rig's service and folder, so commands taking the state and those
 * taking the service act on the same objects.
 */
#include "account/commands.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "account/status.hpp"
#include "lib/dispatcher.hpp"
#include "platform/credential_store.hpp"
#include "shop_rig.hpp"

namespace forge::account {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using forge::test::read_file;
using forge::test::write_file;
using test::add_of;
using test::kSignedOut;
using test::kUserA;
using test::kUserB;
using test::Req;
using test::Resp;
using test::session_of;

// The status expected for user A once signed in, online and with nothing pending.
constexpr const char* kStatusOfA =
    R"({"signedIn":true,"username":"nova","memberSince":"2023-01-02T03:04:05+00:00","online":true,"pending":0})";

class AccountCommands : public ::testing::Test {
 protected:
  // Commands such as logout receive the AppState rather than the service, so it must share the
  // rig's service and data folder.
  void SetUp() override {
    state->data_dir = rig.data.path();
    state->account = rig.service;
  }
  AccountService& service() { return *rig.service; }
  // The account's files are written once more by the synchronisation; this marks what only the
  // queue held in memory.
  void forget_queue_on_disk(const std::string& user) { write_file(rig.folder(user) / "queue.json", "[]"); }

  test::ShopRig rig;
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
};

// Leading and trailing newline, tab and no-break space (U+00A0) are stripped from the address
// before it is sent. Exactly one health GET shows that one synchronisation ran after the sign-in.
TEST_F(AccountCommands, LoginTrimsTheAddressAndAnswersTheStatus) {
  auto status = login(service(), " \n a@x.de\t\u00a0", "pw");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, kStatusOfA);
  EXPECT_EQ(rig.server.requests_to("POST", "/auth/v1/token")[0].body, R"({"email":"a@x.de","password":"pw"})");
  EXPECT_EQ(rig.session_user(), kUserA);
  EXPECT_EQ(rig.credentials->stored, test::refresh_token_of(kUserA, 1));
  EXPECT_EQ(rig.open_user(), kUserA);
  EXPECT_NE(read_file(rig.data / "accounts" / "current.json").find("\"email\": \"a@x.de\""), std::string::npos);
  EXPECT_EQ(rig.count("GET", "/auth/v1/health"), 1u);  // one synchronisation
}

// A wrong password, then an unreachable token endpoint: neither attempt touches the queue, the
// session, the stored token or the online flag, and neither starts a synchronisation.
TEST_F(AccountCommands, FailedGrantChangesNothing) {
  rig.open(kUserA, {add_of("moon")});
  rig.sign_in_session(kUserA);
  rig.credentials->stored = "keep";
  rig.service->online = false;

  auto wrong = login(service(), "a@x.de", "falsch");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "E-Mail oder Passwort stimmt nicht.");
  {
    // The rig's flags are read by the server's threads, so they are set under its mutex.
    std::lock_guard lock(rig.mutex);
    rig.token_down = true;
  }
  auto offline = login(service(), "a@x.de", "pw");
  ASSERT_FALSE(offline);
  EXPECT_EQ(offline.error(), "Keine Verbindung zum Tolvara-Server.");

  EXPECT_EQ(rig.open_queue(), (std::vector<Pending>{add_of("moon")}));
  EXPECT_EQ(rig.session_user(), kUserA);
  EXPECT_EQ(rig.credentials->stored, "keep");
  EXPECT_FALSE(rig.service->online);
  EXPECT_EQ(rig.count("GET", "/auth/v1/health"), 0u);
}

// When the new refresh token cannot be saved, no session remains at all, including B's earlier
// one. B's local store stays open.
TEST_F(AccountCommands, TokenThatCannotBeStoredEndsEverySession) {
  rig.open(kUserB);
  rig.sign_in_session(kUserB);
  rig.credentials->fail_save = "no keyring";
  auto failed = login(service(), "a@x.de", "pw");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), platform::kCredentialNotSavedText);
  EXPECT_EQ(failed.error(), "Die Anmeldung konnte im Schlüsselbund nicht gespeichert werden.");
  EXPECT_FALSE(rig.session_user());
  EXPECT_EQ(rig.open_user(), kUserB);
}

// Signing in as B switches the open store to B but leaves A's unsent entries on disk, and none are
// posted.
TEST_F(AccountCommands, LoginAsAnotherUserKeepsTheFirstUsersUnsentEntries) {
  rig.open(kUserA, {add_of("moon"), session_of(1)});
  auto status = login(service(), "b@x.de", "pw");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(rig.open_user(), kUserB);
  EXPECT_EQ(read_pending_queue(rig.folder(kUserA) / "queue.json"), (std::vector<Pending>{add_of("moon"), session_of(1)}));
  EXPECT_EQ(rig.count("POST", "/rest/v1/rpc/launcher_add_to_library"), 0u);
  EXPECT_NE(read_file(rig.data / "accounts" / "current.json").find(kUserB), std::string::npos);
}

TEST_F(AccountCommands, LoginAgainAsTheSameUserCarriesOverUnsavedEntries) {
  // The open account holds an entry whose queue write failed: only memory has it.
  rig.open(kUserA, {add_of("sun")});
  forget_queue_on_disk(kUserA);
  // The failing health check keeps the entry in the queue. The status then shows offline with one
  // pending entry and null profile fields.
  rig.server.on("GET", "/auth/v1/health", Resp::json(503, ""));  // so the entry stays queued
  auto status = login(service(), "a@x.de", "pw");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(rig.open_queue(), (std::vector<Pending>{add_of("sun")}));
  EXPECT_EQ(read_pending_queue(rig.folder(kUserA) / "queue.json"), (std::vector<Pending>{add_of("sun")}));
  EXPECT_EQ(*status, R"({"signedIn":true,"username":null,"memberSince":null,"online":false,"pending":1})");
}

TEST_F(AccountCommands, LoginImportsTheLegacyLibraryOnce) {
  write_file(rig.data / "library.json", R"([{"gameId":"star","addedAt":"2023-05-01T10:00:00Z","playtimeMinutes":2}])");
  ASSERT_TRUE(login(service(), "a@x.de", "pw"));
  const auto adds = rig.server.requests_to("POST", "/rest/v1/rpc/launcher_add_to_library");
  ASSERT_EQ(adds.size(), 1u);
  EXPECT_EQ(adds[0].body, R"({"p_game_id":"star"})");
  EXPECT_EQ(rig.count("POST", "/rest/v1/rpc/launcher_record_sessions"), 1u);
  EXPECT_TRUE(fs::exists(rig.data / "library-before-accounts.json"));
  EXPECT_FALSE(fs::exists(rig.data / "library.json"));

  // A failing import fails the sign-in; the new store is not opened.
  sign_out_locally(service(), false);
  write_file(rig.data / "library.json", "[]");
  fs::remove(rig.data / "library-before-accounts.json");
  // Turning the backup path into a directory makes the import's rename fail. The sign-in then
  // reports a file error; B's session and current.json are already written, but no store is
  // opened.
  write_file(rig.data / "library-before-accounts.json" / "inside", "x");
  auto failed = login(service(), "b@x.de", "pw");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Dateifehler: ")) << failed.error();
  EXPECT_FALSE(rig.open_user());
  EXPECT_EQ(rig.session_user(), kUserB);
  EXPECT_NE(read_file(rig.data / "accounts" / "current.json").find(kUserB), std::string::npos);
}

// Only an unforced logout with entries while offline refuses, with UNSENT, and keeps everything.
// An unforced logout with entries first synchronises once, and a forced one never synchronises and
// deletes the user folder along with its unsent entries. Every completed logout posts one remote
// logout.
TEST_F(AccountCommands, LogoutMatrix) {
  const struct {
    const char* name;
    bool force;
    std::vector<Pending> queue;
    bool offline;
    bool unsent;  // rejected with "UNSENT"
    size_t syncs;
  } cases[] = {
      {"unforced, empty queue", false, {}, false, false, 0},
      {"unforced, empty queue, offline", false, {}, true, false, 0},
      {"unforced, entries, online", false, {add_of("a"), add_of("b"), session_of(1)}, false, false, 1},
      {"unforced, entries, offline", false, {add_of("a"), add_of("b"), session_of(1)}, true, true, 1},
      {"forced, entries, offline", true, {add_of("a"), add_of("b"), session_of(1)}, true, false, 0},
      {"forced, entries, online", true, {add_of("a")}, false, false, 0},
  };
  for (const auto& c : cases) {
    // Requests are cleared per case so the counts below belong to that case alone.
    rig.server.clear_requests();
    rig.server.on("GET", "/auth/v1/health", c.offline ? Resp::json(503, "") : Resp::json(200, "").with_header("Date", test::kHealthDate));
    rig.open(kUserA, c.queue);
    rig.sign_in_session(kUserA);
    rig.credentials->stored = "stored";

    auto answer = logout(*state, c.force);
    EXPECT_EQ(rig.count("GET", "/auth/v1/health"), c.syncs) << c.name;
    if (c.unsent) {
      ASSERT_FALSE(answer) << c.name;
      EXPECT_EQ(answer.error(), "UNSENT");
      EXPECT_EQ(rig.open_queue(), c.queue) << c.name;
      EXPECT_EQ(rig.session_user(), kUserA);
      EXPECT_EQ(rig.credentials->stored, "stored");
      EXPECT_TRUE(fs::exists(rig.data / "accounts" / "current.json"));
      continue;
    }
    ASSERT_TRUE(answer) << c.name << ": " << answer.error();
    EXPECT_EQ(*answer, "null");
    EXPECT_FALSE(rig.open_user()) << c.name;
    EXPECT_FALSE(rig.session_user()) << c.name;
    EXPECT_FALSE(rig.credentials->stored) << c.name;
    EXPECT_FALSE(fs::exists(rig.folder(kUserA))) << c.name;  // unsent entries of a forced logout go with it
    EXPECT_FALSE(fs::exists(rig.data / "accounts" / "current.json")) << c.name;
    EXPECT_EQ(rig.count("POST", "/auth/v1/logout"), 1u) << c.name;
  }
}

TEST_F(AccountCommands, LogoutEdges) {
  auto pages_host = std::make_unique<forge::test::FakeHost>();
  const auto pages = std::make_shared<platform::App>(*pages_host);
  // Giving the service an app handle lets the test observe the account-changed events it sends.
  ASSERT_TRUE(rig.service->app_handle.set(pages));

  // Nobody signed in: the stored token goes all the same.
  rig.credentials->stored = "stored";
  // With nobody signed in, logout still removes the stored token and announces the signed-out
  // status, but sends no remote logout.
  auto nobody = logout(*state, false);
  ASSERT_TRUE(nobody) << nobody.error();
  EXPECT_FALSE(rig.credentials->stored);
  EXPECT_EQ(rig.count("POST", "/auth/v1/logout"), 0u);
  EXPECT_EQ(pages_host->events_named("account-changed").back().payload, kSignedOut);

  // A running game refuses, forced or not.
  rig.open(kUserA, {add_of("moon")});
  rig.sign_in_session(kUserA);
  {
    std::lock_guard lock(state->running.mutex);
    state->running.value = play::RunningGame{"moon", {}, {}, nullptr};
  }
  // A running game blocks logout even when forced, before any request is sent.
  for (bool force : {false, true}) {
    auto refused = logout(*state, force);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Beende zuerst das laufende Spiel, dann kannst du dich abmelden.");
  }
  EXPECT_EQ(rig.open_user(), kUserA);
  EXPECT_TRUE(rig.server.requests().empty());
  {
    std::lock_guard lock(state->running.mutex);
    state->running.value.reset();
  }

  // The stored token cannot be deleted: reported after the sign-out has happened.
  rig.credentials->fail_remove = platform::credential_failure_text("löschen", "Platform secure storage failure: x");
  // The failed removal is returned only after the local and remote sign-out have both happened.
  auto failed = logout(*state, true);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), *rig.credentials->fail_remove);
  EXPECT_FALSE(rig.open_user());
  EXPECT_FALSE(rig.session_user());
  EXPECT_EQ(rig.count("POST", "/auth/v1/logout"), 1u);
}

TEST_F(AccountCommands, SyncNow) {
  // Without a session sync_now answers the sign-in prompt and sends nothing. Once signed in it
  // returns the library JSON, and a failing health check gives no_connection and marks the service
  // offline.
  auto nobody = sync_now(service());
  ASSERT_FALSE(nobody);
  EXPECT_EQ(nobody.error(), "Bitte melde dich zuerst an.");
  EXPECT_TRUE(rig.server.requests().empty());

  rig.open(kUserA, {add_of("sun", "2024-05-02T00:00:00Z")});
  rig.sign_in_session(kUserA);
  auto library = sync_now(service());
  ASSERT_TRUE(library) << library.error();
  EXPECT_EQ(*library,
            R"([{"gameId":"moon","addedAt":"2024-04-01T00:00:00Z","playtimeMinutes":2,"lastPlayedAt":null,"unlocked":{}}])");

  rig.server.on("GET", "/auth/v1/health", Resp::json(503, ""));
  auto offline = sync_now(service());
  ASSERT_FALSE(offline);
  EXPECT_EQ(offline.error(), "Keine Verbindung zum Tolvara-Server.");
  EXPECT_FALSE(rig.service->online);
}

TEST_F(AccountCommands, DispatcherAnswersTheAccountCommands) {
  forge::test::FakeHost host;
  auto app = std::make_shared<platform::App>(host);
  app->manage(state);
  // Each command goes through handle_invoke with a probe reply that is awaited up to 10 s. A
  // missing answer is recorded as a failure with a placeholder payload.
  const auto call = [&](const std::string& command, nlohmann::json args) {
    forge::test::ReplyProbe probe;
    EXPECT_TRUE(lib::handle_invoke(app, platform::Invoke{command, std::move(args), "main", probe.reply()}));
    auto answer = probe.wait(10s);
    EXPECT_TRUE(answer) << command;
    return answer.value_or(forge::test::Answer{false, "<no answer>"});
  };
  EXPECT_EQ(call("account_status", nlohmann::json::object()).payload, kSignedOut);
  EXPECT_EQ(call("get_library", nlohmann::json::object()).payload, "[]");
  EXPECT_EQ(call("sync_now", nlohmann::json::object()).payload, "Bitte melde dich zuerst an.");
  auto signed_in = call("login", {{"email", "a@x.de"}, {"password", "pw"}});
  EXPECT_TRUE(signed_in.ok);
  EXPECT_EQ(signed_in.payload, kStatusOfA);
  EXPECT_TRUE(call("get_library", nlohmann::json::object()).payload.starts_with(R"([{"gameId":"moon",)"));
  EXPECT_TRUE(call("sync_now", nlohmann::json::object()).ok);
  auto out = call("logout", {{"force", false}});
  EXPECT_TRUE(out.ok) << out.payload;
  EXPECT_EQ(out.payload, "null");
  EXPECT_EQ(call("account_status", nlohmann::json::object()).payload, kSignedOut);
}

}  // namespace
}  // namespace forge::account
