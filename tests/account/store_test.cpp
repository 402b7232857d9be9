/*
 * Checks the account files under a data folder: open_account_store validates the user id, makes
 * accounts/<id>, writes current.json and picks up a queue left there; load_account_store reads
 * current.json back without creating anything; save_overview and read_overview write and strictly
 * read overview.json; clear_account_files closes an account. Writes go through a sibling .tmp
 * path, which tests block with a non-empty folder to force a file error. Each strict reader gives
 * an empty or absent result on a fault and leaves the file as it was. file_error_text turns an
 * error code into success or a prefixed error text.
 */
#include "account/store.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace forge::account {
namespace {

namespace fs = std::filesystem;
using forge::test::read_file;
using forge::test::TempDir;
using forge::test::write_file;

// Only the id varies; username and member_since start absent and are written as null.
AccountInfo info_of(std::string user_id) { return AccountInfo{std::move(user_id), "e@x.de", std::nullopt, std::nullopt}; }

class AccountFiles : public ::testing::Test {
 protected:
  TempDir data;
  fs::path accounts() const { return data / "accounts"; }
  fs::path current() const { return accounts() / "current.json"; }
  fs::path folder(const std::string& user) const { return accounts() / user; }
};

TEST_F(AccountFiles, OpenWritesCurrentJsonPretty) {
  // Both folder paths derive from the data path and the user id, and the account folder is created
  // on open.
  auto store = open_account_store(data.path(), info_of("u-1"));
  ASSERT_TRUE(store) << store.error();
  EXPECT_EQ(store->accounts_dir, accounts());
  EXPECT_EQ(store->account_dir, folder("u-1"));
  EXPECT_TRUE(fs::is_directory(folder("u-1")));
  EXPECT_EQ(read_file(current()),
            "{\n  \"user_id\": \"u-1\",\n  \"email\": \"e@x.de\",\n  \"username\": null,\n  \"member_since\": null\n}");
  // No temporary file remains after a successful save.
  EXPECT_FALSE(fs::exists(accounts() / "current.json.tmp"));

  // A quote and a newline are escaped in the written JSON, while non-ASCII letters are written
  // unescaped.
  store->info.username = "Nänü \"q\"\n";
  store->info.member_since = "2024-01-01T00:00:00.123+00:00";
  ASSERT_TRUE(save_current_account(*store));
  EXPECT_EQ(read_file(current()),
            "{\n  \"user_id\": \"u-1\",\n  \"email\": \"e@x.de\",\n  \"username\": \"Nänü \\\"q\\\"\\n\",\n"
            "  \"member_since\": \"2024-01-01T00:00:00.123+00:00\"\n}");
}

TEST_F(AccountFiles, OverviewIsWrittenPretty) {
  auto store = open_account_store(data.path(), info_of("u"));
  ASSERT_TRUE(store);
  ASSERT_TRUE(save_overview(*store, {}));
  EXPECT_EQ(read_file(folder("u") / "overview.json"), "{\n  \"games\": []\n}");

  // A negative playtime is written as given and an absent lastPlayedAt becomes null.
  ServerGame a{"alpha", "2024-05-01T10:00:00Z", -5, std::nullopt, {}};
  // The unlocked map is given z first but written with keys in sorted order.
  ServerGame b{"beta", "t", 90, "2024-05-02T10:00:00+02:00", {{"z", "t2"}, {"a", "t1"}}};
  ASSERT_TRUE(save_overview(*store, {a, b}));
  EXPECT_EQ(read_file(folder("u") / "overview.json"),
            "{\n"
            "  \"games\": [\n"
            "    {\n"
            "      \"gameId\": \"alpha\",\n"
            "      \"addedAt\": \"2024-05-01T10:00:00Z\",\n"
            "      \"playtimeSeconds\": -5,\n"
            "      \"lastPlayedAt\": null,\n"
            "      \"unlocked\": {}\n"
            "    },\n"
            "    {\n"
            "      \"gameId\": \"beta\",\n"
            "      \"addedAt\": \"t\",\n"
            "      \"playtimeSeconds\": 90,\n"
            "      \"lastPlayedAt\": \"2024-05-02T10:00:00+02:00\",\n"
            "      \"unlocked\": {\n"
            "        \"a\": \"t1\",\n"
            "        \"z\": \"t2\"\n"
            "      }\n"
            "    }\n"
            "  ]\n"
            "}");
  EXPECT_EQ(read_overview(folder("u") / "overview.json"), (std::vector<ServerGame>{a, b}));
}

// Every file below breaks a reading rule: the whole file reads as no games and stays as it is.
TEST_F(AccountFiles, OverviewStrictReadFaults) {
  const std::string ok = R"({"gameId":"g","addedAt":"t","playtimeSeconds":1})";
  // Playtime must be an integer within the signed 64-bit range, so 12.0, 1e2 and one past the
  // largest value fail. A BOM before the object, a non-object entry, a repeated known key and
  // trailing text also fail.
  const std::vector<std::string> faults = {
      R"({"games":[{"gameId":"g","addedAt":"t","playtimeSeconds":12.0}]})",
      R"({"games":[{"gameId":"g","addedAt":"t","playtimeSeconds":1e2}]})",
      R"({"games":[{"gameId":"g","addedAt":"t","playtimeSeconds":9223372036854775808}]})",
      R"({"games":[{"gameId":"g","gameId":"h","addedAt":"t","playtimeSeconds":1}]})",
      R"({"games":[{"gameId":"g","addedAt":"t"}]})",
      R"({"games":[{"gameId":"g","addedAt":null,"playtimeSeconds":1}]})",
      R"({"games":[{"gameId":"g","addedAt":"t","playtimeSeconds":1,"unlocked":null}]})",
      R"({"games":[{"gameId":"g","addedAt":"t","playtimeSeconds":1,"lastPlayedAt":5}]})",
      R"({"games":[{"gameId":"g","addedAt":"t","playtimeSeconds":1,"unlocked":{"a":1}}]})",
      R"({"games":null})",
      R"({"games":[]} x)",
      R"({"games":[],"games":[]})",
      "{\"games\":[" + ok + ",7]}",
      R"({})",
      "\xEF\xBB\xBF{\"games\":[]}",
      "not json",
      "",
      "null",
  };
  for (const auto& text : faults) {
    const fs::path path = folder("u") / "overview.json";
    write_file(path, text);
    EXPECT_TRUE(read_overview(path).empty()) << text;
    EXPECT_EQ(read_file(path), text);
  }
  // A missing file also reads as no games.
  EXPECT_TRUE(read_overview(folder("missing") / "overview.json").empty());
}

TEST_F(AccountFiles, OverviewLenientParts) {
  const fs::path path = folder("u") / "overview.json";
  // Whitespace around the document, unknown members with nested values, repeated unknown keys and
  // any key order are accepted. A repeated key inside unlocked keeps the last value, so "b" ends
  // as "3".
  write_file(path,
             " \r\n\t{\"x\":[1,{\"y\":2}],\"games\":[{\"unlocked\":{\"b\":\"1\",\"a\":\"2\",\"b\":\"3\"},"
             "\"playtimeSeconds\":-5,\"addedAt\":\"t\",\"gameId\":\"g\",\"extra\":null,\"extra\":1}],\"x\":0}\n ");
  auto games = read_overview(path);
  ASSERT_EQ(games.size(), 1u);
  EXPECT_EQ(games[0].playtimeSeconds, -5);
  EXPECT_EQ(games[0].lastPlayedAt, std::nullopt);
  EXPECT_EQ(games[0].unlocked, (std::map<std::string, std::string>{{"a", "2"}, {"b", "3"}}));

  // The positional form, with and without the trailing `unlocked`.
  write_file(path, R"({"games":[["g","t",3,null],["h","u",4,"l",{"a":"b"}]]})");
  games = read_overview(path);
  ASSERT_EQ(games.size(), 2u);
  EXPECT_TRUE(games[0].unlocked.empty());
  EXPECT_EQ(games[1].lastPlayedAt, "l");
}

TEST_F(AccountFiles, CurrentAccountReadTable) {
  struct Case {
    std::string text;
    bool opens;
  };
  // Accepted: the object form with any key order and extra members, and the positional array.
  // Rejected: null, an id with upper case, an empty id or one with a path, a missing email, a
  // repeated key, a non-string username, a second value after the object and an empty file.
  const std::vector<Case> cases = {
      {R"({"user_id":"u","email":"e"})", true},
      {R"({"email":"e","user_id":"u","username":null,"member_since":"m","other":1})", true},
      {R"(["u","e",null,null])", true},
      {"null", false},
      {" null ", false},
      {R"({"user_id":"User","email":"e"})", false},
      {R"({"user_id":"","email":"e"})", false},
      {R"({"user_id":"u/../x","email":"e"})", false},
      {R"({"user_id":"u"})", false},
      {R"({"user_id":"u","email":"e","user_id":"u"})", false},
      {R"({"user_id":"u","email":"e","username":3})", false},
      {R"({"user_id":"u","email":"e"}{})", false},
      {"", false},
  };
  for (const auto& c : cases) {
    write_file(current(), c.text);
    auto store = load_account_store(data.path());
    EXPECT_EQ(store.has_value(), c.opens) << c.text;
    EXPECT_EQ(read_file(current()), c.text);
    // Loading only reads: current.json keeps its text and no account folder appears.
    EXPECT_FALSE(fs::exists(folder("u"))) << "loading creates nothing";
  }
}

TEST_F(AccountFiles, LoadPicksUpOverviewAndQueue) {
  // Without current.json there is no account.
  EXPECT_FALSE(load_account_store(data.path()));
  write_file(current(), R"({"user_id":"u","email":"e","username":"n","member_since":"m"})");
  // With current.json but no folder, the store opens with empty overview and queue and the folder
  // is still not made.
  auto bare = load_account_store(data.path());
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->info, (AccountInfo{"u", "e", "n", "m"}));
  EXPECT_TRUE(bare->overview_games.empty());
  EXPECT_TRUE(bare->queue.empty());
  EXPECT_EQ(bare->account_dir, folder("u"));
  EXPECT_FALSE(fs::exists(folder("u")));

  write_file(folder("u") / "overview.json", R"({"games":[{"gameId":"g","addedAt":"t","playtimeSeconds":1}]})");
  write_file(folder("u") / "queue.json", R"([{"type":"add","game_id":"g","at":"t"}])");
  auto full = load_account_store(data.path());
  ASSERT_TRUE(full);
  EXPECT_EQ(full->overview_games.size(), 1u);
  ASSERT_EQ(full->queue.size(), 1u);
  EXPECT_EQ(full->queue[0], (Pending{Pending::Add{"g", "t"}}));
}

TEST_F(AccountFiles, OpenRefusesABadIdBeforeTouchingTheDisk) {
  // The id check runs before any directory is made, so even the data folder stays absent.
  auto store = open_account_store(data / "new", info_of("Bad"));
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error(), "Ungültige Spiel-ID: Bad");
  EXPECT_FALSE(fs::exists(data / "new"));
}

TEST_F(AccountFiles, OpenPicksUpWhatTheUserLeft) {
  write_file(folder("u") / "queue.json", R"([{"type":"add","game_id":"g","at":"t"}])");
  write_file(current(), R"({"user_id":"other","email":"o"})");
  // Opening replaces another user's current.json and picks up the queue already in the folder.
  auto store = open_account_store(data.path(), info_of("u"));
  ASSERT_TRUE(store);
  EXPECT_EQ(store->queue.size(), 1u);
  EXPECT_EQ(load_account_store(data.path())->info.user_id, "u");
}

TEST_F(AccountFiles, OpenFailures) {
  // A file at the data path blocks creating the accounts folder.
  write_file(data / "blocked", "a file where the data folder should be");
  auto blocked = open_account_store(data / "blocked", info_of("u"));
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().starts_with("Dateifehler: ")) << blocked.error();

  // current.json cannot be written: the open fails and the folder it made stays.
  fs::create_directories(accounts() / "current.json.tmp" / "x");
  auto unsaved = open_account_store(data.path(), info_of("u"));
  ASSERT_FALSE(unsaved);
  EXPECT_TRUE(unsaved.error().starts_with("Dateifehler: ")) << unsaved.error();
  EXPECT_TRUE(fs::is_directory(folder("u")));
}

TEST_F(AccountFiles, FailedOverviewWriteKeepsTheGamesInMemoryAndTheOldFile) {
  auto store = open_account_store(data.path(), info_of("u"));
  ASSERT_TRUE(store);
  ASSERT_TRUE(save_overview(*store, {ServerGame{"old", "t", 1, std::nullopt, {}}}));
  const std::string before = read_file(folder("u") / "overview.json");
  fs::create_directories(folder("u") / "overview.json.tmp" / "x");
  // The games are set in memory before the write, so after the failure memory holds the new game
  // while the file keeps the old one.
  auto saved = save_overview(*store, {ServerGame{"new", "t", 2, std::nullopt, {}}});
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("Dateifehler: "));
  ASSERT_EQ(store->overview_games.size(), 1u);
  EXPECT_EQ(store->overview_games[0].gameId, "new");
  EXPECT_EQ(read_file(folder("u") / "overview.json"), before);
}

// ---------------------------------------------------------------------------------------------
// Closing

TEST_F(AccountFiles, CloseKeepingUnsentEntries) {
  // With keep set and a non-empty queue, current.json goes but the queue file, rejected.log and
  // the accounts folder stay.
  auto store = open_account_store(data.path(), info_of("u"));
  ASSERT_TRUE(store);
  store->queue = {Pending{Pending::Add{"a", "t"}}, Pending{Pending::Add{"b", "t"}}};
  write_file(folder("u") / "rejected.log", "line\n");
  ASSERT_TRUE(clear_account_files(std::move(*store), true));
  EXPECT_FALSE(fs::exists(current()));
  EXPECT_TRUE(fs::exists(folder("u") / "rejected.log"));
  EXPECT_EQ(read_pending_queue(folder("u") / "queue.json").size(), 2u);
  EXPECT_TRUE(fs::is_directory(accounts()));
}

TEST_F(AccountFiles, CloseWithoutUnsentEntriesRemovesEverything) {
  // With an empty queue keep makes no difference: the whole accounts folder is removed when
  // nothing else is in it.
  for (bool keep : {true, false}) {
    auto store = open_account_store(data.path(), info_of("u"));
    ASSERT_TRUE(store);
    store->queue.clear();
    ASSERT_TRUE(save_overview(*store, {}));
    ASSERT_TRUE(clear_account_files(std::move(*store), keep)) << keep;
    EXPECT_FALSE(fs::exists(accounts())) << keep;
  }
}

TEST_F(AccountFiles, CloseDiscardsTheQueueWithoutKeep) {
  auto store = open_account_store(data.path(), info_of("u"));
  ASSERT_TRUE(store);
  store->queue = {Pending{Pending::Add{"a", "t"}}};
  // A second account folder keeps the accounts folder from being removed.
  fs::create_directories(folder("other"));
  ASSERT_TRUE(clear_account_files(std::move(*store), false));
  EXPECT_FALSE(fs::exists(folder("u")));
  EXPECT_FALSE(fs::exists(current()));
  EXPECT_TRUE(fs::is_directory(folder("other"))) << "another account's folder stays, and so does accounts";
}

TEST_F(AccountFiles, CloseWhenTheFolderIsAlreadyGone) {
  auto store = open_account_store(data.path(), info_of("u"));
  ASSERT_TRUE(store);
  fs::remove_all(folder("u"));
  fs::remove(current());
  // Files already gone count as removed, and the accounts folder is still cleaned up.
  ASSERT_TRUE(clear_account_files(std::move(*store), false));
  EXPECT_FALSE(fs::exists(accounts()));
}

TEST_F(AccountFiles, CloseStopsWhenCurrentJsonCannotBeDeleted) {
  auto store = open_account_store(data.path(), info_of("u"));
  ASSERT_TRUE(store);
  // A folder with content in place of current.json cannot be deleted as a file.
  fs::remove(current());
  write_file(current() / "held", "x");
  // The failed delete of current.json stops the close before the account folder is touched.
  auto closed = clear_account_files(std::move(*store), false);
  ASSERT_FALSE(closed);
  EXPECT_TRUE(closed.error().starts_with("Dateifehler: ")) << closed.error();
  EXPECT_TRUE(fs::is_directory(folder("u")));
}

TEST(FileErrorText, NotFoundCountsAsDone) {
  // An empty error code and a not-found error both count as success; any other code gives the
  // file-error prefix.
  EXPECT_TRUE(file_error_text({}));
  EXPECT_TRUE(file_error_text(std::make_error_code(std::errc::no_such_file_or_directory)));
  auto denied = file_error_text(std::make_error_code(std::errc::permission_denied));
  ASSERT_FALSE(denied);
  EXPECT_TRUE(denied.error().starts_with("Dateifehler: "));
}

}  // namespace
}  // namespace forge::account
