/*
 * Tests the import of a pre-account library file into the open account's pending queue. SetUp
 * opens an account store for user A in the rig's data folder. Each test writes library.json, runs
 * import_legacy_library against the rig's service and that store, then checks the in-memory queue,
 * queue.json in the account folder, and whether the file was renamed to
 * library-before-accounts.json. The two failure tests show the order the import keeps: the queue
 * is written first, and only then is the file moved aside, so a failed queue write leaves the file
 * where it was.
 */
#include "account/legacy_import.hpp"

#include <gtest/gtest.h>

#include "account/service.hpp"
#include "shop_rig.hpp"

namespace forge::account {
namespace {

namespace fs = std::filesystem;
using forge::test::read_file;
using forge::test::write_file;
using test::add_of;

// Builds the expected queued session for an imported play time; its id comes from
// import_session_id(game), so every record of one game gets the same id.
Pending imported(std::string game, std::string start, std::string end) {
  return {Pending::Session{import_session_id(game), game, std::move(start), std::move(end), SessionKind::Import}};
}
Pending unlock(std::string game, std::string achievement, std::string at) {
  return {Pending::Unlock{std::move(game), std::move(achievement), std::move(at)}};
}

class LegacyImport : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_account_store(rig.data.path(), AccountInfo{test::kUserA, "a@x.de", std::nullopt, std::nullopt});
    ASSERT_TRUE(opened) << opened.error();
    store = std::move(*opened);
  }
  fs::path legacy() const { return rig.data / "library.json"; }
  fs::path moved() const { return rig.data / "library-before-accounts.json"; }
  std::expected<void, std::string> run() { return import_legacy_library(*rig.service, store); }

  test::ServiceRig rig;
  AccountStore store;
};

TEST_F(LegacyImport, SessionIdIsNameBased) {
  EXPECT_EQ(to_string(import_session_id("moon")), "36deeaf2-f95d-5103-9ce3-63c8c30cad27");
}

TEST_F(LegacyImport, NoFileChangesNothing) {
  ASSERT_TRUE(run());
  EXPECT_TRUE(store.queue.empty());
  EXPECT_FALSE(fs::exists(store.account_dir / "queue.json"));
  EXPECT_FALSE(fs::exists(moved()));
}

// Every entry here holds no usable record: it is empty, only whitespace, an empty array or object,
// trailing text after the array, or a list with a single malformed record, which spoils the whole
// file. Each is still a success that queues nothing and moves the file aside.
TEST_F(LegacyImport, FilesWithoutRecordsAreMovedAside) {
  const char* contents[] = {
      "", " \n\t", "[]", "{}", "[] x",
      // One bad record spoils the file: a string play time, a null unlocked, three positional values.
      R"([{"gameId":"moon","addedAt":"2023-05-01T10:00:00Z","playtimeMinutes":5},
          {"gameId":"sun","addedAt":"2023-05-01T10:00:00Z","playtimeMinutes":"5"}])",
      R"([{"gameId":"moon","addedAt":"2023-05-01T10:00:00Z","playtimeMinutes":5,"unlocked":null}])",
      R"([["moon","2023-05-01T10:00:00Z",5]])",
      R"([{"gameId":"moon","gameId":"sun","addedAt":"x","playtimeMinutes":5}])",
  };
  for (const char* content : contents) {
    write_file(legacy(), content);
    // A stale moved-aside copy is written first so the check on its contents proves the rename
    // replaces an older file of that name.
    write_file(moved(), "older");
    ASSERT_TRUE(run()) << content;
    EXPECT_TRUE(store.queue.empty()) << content;
    EXPECT_FALSE(fs::exists(legacy())) << content;
    EXPECT_EQ(read_file(moved()), content);
  }
}

// Records may be objects or positional arrays, with extra fields tolerated. Each queues an add
// with addedAt normalised to UTC, then a session only when the play time rounds to at least one
// minute and an end instant can be parsed, then unlocks in key order with unparsable times
// dropped. The record for "Gross" queues nothing at all.
TEST_F(LegacyImport, RecordsBecomeQueuedOperations) {
  write_file(legacy(), R"([
    {"gameId":"a","addedAt":"2023-05-01T10:00:00.900+02:00","playtimeMinutes":0.49},
    {"gameId":"b","addedAt":"2023-05-01T10:00:00Z","playtimeMinutes":0.5,"lastPlayedAt":"2023-06-01T12:00:30.999Z"},
    {"gameId":"c","addedAt":"2023-05-01T10:00:00Z","playtimeMinutes":-3,"lastPlayedAt":"2023-06-01T12:00:00Z"},
    {"gameId":"d","addedAt":"2023-05-01T10:00:00Z","playtimeMinutes":2.5,"lastPlayedAt":"nie"},
    {"gameId":"e","addedAt":"irgendwann","playtimeMinutes":10,"lastPlayedAt":null},
    {"gameId":"f","addedAt":"irgendwann","playtimeMinutes":1,"lastPlayedAt":"2023-06-01T12:00:00+01:00","extra":[1]},
    {"gameId":"Gross","addedAt":"2023-05-01T10:00:00Z","playtimeMinutes":60,"unlocked":{"x":"2023-05-01T10:00:00Z"}},
    {"gameId":"h","addedAt":"2023-05-01T10:00:00Z","playtimeMinutes":0,
     "unlocked":{"b":"2023-05-02T10:00:00+02:00","a":"2023-05-03T10:00:00Z","A-1":"2023-05-01T10:00:00Z","c":"bald"}},
    ["i","2023-05-01T10:00:00Z",1,null],
    ["j","2023-05-01T10:00:00Z",0,null,{"k":"2023-05-01T11:00:00Z"}],
    {"gameId":"k","addedAt":"2023-05-01T10:00:00Z","playtimeMinutes":1e300}
  ])");
  ASSERT_TRUE(run());
  // Worked values: a's 0.49 min rounds to 0, so no session. b's 0.5 rounds to 1 min, ending at
  // lastPlayedAt cut to whole seconds, 11:59:30 to 12:00:30. d's lastPlayedAt is unparsable, so
  // its 2.5 min, rounded to 3, end at addedAt. f's addedAt is kept as text, but its +01:00 end
  // becomes 11:00Z. h's unlock at 10:00+02:00 becomes 08:00Z, and "A-1" and "c" are dropped. c's
  // negative time and e, which has no end, give no session.
  const std::vector<Pending> expected{
      add_of("a", "2023-05-01T08:00:00Z"),
      add_of("b", "2023-05-01T10:00:00Z"),
      imported("b", "2023-06-01T11:59:30Z", "2023-06-01T12:00:30Z"),
      add_of("c", "2023-05-01T10:00:00Z"),
      add_of("d", "2023-05-01T10:00:00Z"),
      imported("d", "2023-05-01T09:57:00Z", "2023-05-01T10:00:00Z"),
      add_of("e", "irgendwann"),
      add_of("f", "irgendwann"),
      imported("f", "2023-06-01T10:59:00Z", "2023-06-01T11:00:00Z"),
      add_of("h", "2023-05-01T10:00:00Z"),
      unlock("h", "a", "2023-05-03T10:00:00Z"),
      unlock("h", "b", "2023-05-02T08:00:00Z"),
      add_of("i", "2023-05-01T10:00:00Z"),
      imported("i", "2023-05-01T09:59:00Z", "2023-05-01T10:00:00Z"),
      add_of("j", "2023-05-01T10:00:00Z"),
      unlock("j", "k", "2023-05-01T11:00:00Z"),
      add_of("k", "2023-05-01T10:00:00Z"),  // a play time beyond any date: no session
  };
  EXPECT_EQ(store.queue, expected);
  // The queue.json on disk reads back equal to the in-memory queue, so the import persisted
  // exactly what it queued.
  EXPECT_EQ(read_pending_queue(store.account_dir / "queue.json"), expected);
  EXPECT_FALSE(fs::exists(legacy()));
  EXPECT_TRUE(fs::exists(moved()));
}

// The import appends behind an add already queued for the same game rather than deduplicating it.
// The five entries are the old add, then an add and a session for each of the two records, so the
// sessions at positions 2 and 4 share one id.
TEST_F(LegacyImport, AppendsToWhatIsQueuedSameGameSameId) {
  store.queue = {add_of("moon", "2024-01-01T00:00:00Z")};
  write_file(legacy(), R"([{"gameId":"moon","addedAt":"2023-05-01T10:00:00Z","playtimeMinutes":1},
                           {"gameId":"moon","addedAt":"2023-05-02T10:00:00Z","playtimeMinutes":1}])");
  ASSERT_TRUE(run());
  ASSERT_EQ(store.queue.size(), 5u);
  EXPECT_EQ(store.queue[0], add_of("moon", "2024-01-01T00:00:00Z"));  // owned already: queued all the same
  EXPECT_EQ(std::get<Pending::Session>(store.queue[2].op).id, std::get<Pending::Session>(store.queue[4].op).id);
}

TEST_F(LegacyImport, FailedQueueWriteKeepsTheFileName) {
  // A plain file stands where a folder on the account path must be created, so writing queue.json
  // fails.
  write_file(rig.data / "blocker", "a file where a folder should be");
  store.account_dir = rig.data / "blocker" / "account";
  write_file(legacy(), R"([{"gameId":"moon","addedAt":"2023-05-01T10:00:00Z","playtimeMinutes":1}])");
  auto failed = run();
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Dateifehler: ")) << failed.error();
  // The legacy file keeps its name, so a later run finds it and imports it again.
  EXPECT_TRUE(fs::exists(legacy()));
  EXPECT_FALSE(fs::exists(moved()));
}

TEST_F(LegacyImport, FailedRenameIsReportedAfterTheQueueWrite) {
  // Creating a file inside moved() turns that path into a non-empty folder, so only the rename
  // fails and the queue write before it succeeds.
  write_file(moved() / "inside", "x");  // a non-empty folder cannot be replaced by the file
  write_file(legacy(), R"([{"gameId":"moon","addedAt":"2023-05-01T10:00:00Z","playtimeMinutes":0}])");
  auto failed = run();
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Dateifehler: ")) << failed.error();
  EXPECT_TRUE(fs::exists(legacy()));
  EXPECT_EQ(read_pending_queue(store.account_dir / "queue.json"),
            (std::vector<Pending>{add_of("moon", "2023-05-01T10:00:00Z")}));
}

}  // namespace
}  // namespace forge::account
