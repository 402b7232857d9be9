/*
 * Exercises the pending-entry queue of an account: how save_queue and enqueue_pending write
 * queue.json, how read_pending_queue parses it strictly, how entries compare, how remove_handled
 * drops handled entries and how append_rejections logs rejected texts. Each test uses a temporary
 * data folder whose accounts/u paths are set into an AccountStore by hand, so no account opening
 * runs first and the folder does not exist yet. The add, session and unlock helpers fix every
 * member except the one a test varies. The rejection tests install a fixed wall clock and clear it
 * again in TearDown.
 */
#include "account/queue.hpp"

#include <gtest/gtest.h>

#include "account/store.hpp"
#include "common/time.hpp"
#include "support/temp_dir.hpp"

namespace forge::account {
namespace {

namespace fs = std::filesystem;
using forge::test::read_file;
using forge::test::TempDir;
using forge::test::write_file;

Uuid uuid_of(std::string_view text) { return parse_uuid(text).value(); }

Pending add(std::string game, std::string at = "2024-05-01T10:00:00Z") { return {Pending::Add{std::move(game), std::move(at)}}; }
// Game and times are fixed, so two sessions differ only by id or kind, which the equality test
// relies on.
Pending session(std::string_view id, SessionKind kind = SessionKind::Play) {
  return {Pending::Session{uuid_of(id), "g", "2024-05-01T10:00:00Z", "2024-05-01T11:00:00Z", kind}};
}
Pending unlock(std::string achievement) { return {Pending::Unlock{"g", std::move(achievement), "2024-05-01T10:30:00Z"}}; }

constexpr std::string_view kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

class Queue : public ::testing::Test {
 protected:
  // Only the paths are set and nothing is created, so tests can check whether a call made the
  // folder.
  void SetUp() override {
    store.accounts_dir = data / "accounts";
    store.account_dir = store.accounts_dir / "u";
  }
  fs::path queue_file() const { return store.account_dir / "queue.json"; }

  TempDir data;
  AccountStore store;
};

TEST_F(Queue, WrittenPrettyWithTypeFirst) {
  // An empty list is written as a bare "[]", while a non-empty one gets two-space indentation with
  // "type" as the first key of each object.
  ASSERT_TRUE(save_queue(store.account_dir, {}));
  EXPECT_EQ(read_file(queue_file()), "[]");

  // enqueue_pending appends to store.queue and writes the whole queue, so the file read back must
  // equal the in-memory list.
  ASSERT_TRUE(enqueue_pending(store, {add("g"), session(kId, SessionKind::Import), unlock("a1")}));
  EXPECT_EQ(read_file(queue_file()),
            "[\n"
            "  {\n"
            "    \"type\": \"add\",\n"
            "    \"game_id\": \"g\",\n"
            "    \"at\": \"2024-05-01T10:00:00Z\"\n"
            "  },\n"
            "  {\n"
            "    \"type\": \"session\",\n"
            "    \"id\": \"0f8fad5b-d9cb-469f-a165-70867728950e\",\n"
            "    \"game_id\": \"g\",\n"
            "    \"started_at\": \"2024-05-01T10:00:00Z\",\n"
            "    \"ended_at\": \"2024-05-01T11:00:00Z\",\n"
            "    \"kind\": \"import\"\n"
            "  },\n"
            "  {\n"
            "    \"type\": \"unlock\",\n"
            "    \"game_id\": \"g\",\n"
            "    \"achievement_id\": \"a1\",\n"
            "    \"unlocked_at\": \"2024-05-01T10:30:00Z\"\n"
            "  }\n"
            "]");
  EXPECT_EQ(read_pending_queue(queue_file()), store.queue);
}

TEST_F(Queue, ReadAcceptsTypeAnywhereAndEveryUuidForm) {
  // The first object has "type" last and a repeated unknown key, both accepted; the session's
  // stray "at" is ignored. The four session ids differ only in spelling: upper case, no hyphens,
  // braces and a urn prefix.
  write_file(queue_file(),
             R"([{"game_id":"g","at":"t","extra":[1],"extra":2,"type":"add"},)"
             R"({"kind":"play","id":"0F8FAD5B-D9CB-469F-A165-70867728950E","type":"session","game_id":"g",)"
             R"("started_at":"s","ended_at":"e","at":"ignored"},)"
             R"({"type":"session","id":"0f8fad5bd9cb469fa16570867728950e","game_id":"g","started_at":"s","ended_at":"e","kind":"import"},)"
             R"({"type":"session","id":"{0f8fad5b-d9cb-469f-a165-70867728950e}","game_id":"g","started_at":"s","ended_at":"e","kind":"play"},)"
             R"({"type":"session","id":"urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e","game_id":"g","started_at":"s","ended_at":"e","kind":"play"}])");
  auto entries = read_pending_queue(queue_file());
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0], add("g", "t"));
  for (size_t i = 1; i < 5; ++i) {
    const auto& s = std::get<Pending::Session>(entries[i].op);
    EXPECT_EQ(s.id, uuid_of(kId));
  }
  // Written back in the lower-case hyphenated form.
  ASSERT_TRUE(save_queue(store.account_dir, entries));
  const std::string text = read_file(queue_file());
  // Neither the upper-case spelling nor the urn prefix survives the rewrite.
  EXPECT_EQ(text.find("0F8F"), std::string::npos);
  EXPECT_EQ(text.find("urn:"), std::string::npos);
  EXPECT_NE(text.find(std::string("\"id\": \"") + std::string(kId) + "\""), std::string::npos);
}

// One faulty entry makes the whole file read as empty, and the file stays as it is.
TEST_F(Queue, StrictReadFaults) {
  const std::string good = R"({"type":"add","game_id":"g","at":"t"})";
  const std::string s = R"("game_id":"g","started_at":"s","ended_at":"e")";
  // Each text breaks one rule: unknown type, wrong-case or numeric kind, bad or missing id, a
  // repeated known key (unlike the repeated unknown key accepted above), a missing or null or
  // wrongly typed member, a missing or null type, the positional array form, trailing text or
  // comma, a non-array top level and an empty file.
  const std::vector<std::string> faults = {
      "[" + good + R"(,{"type":"claim","game_id":"g","at":"t"}])",
      R"([{"type":"session","id":"0f8fad5b-d9cb-469f-a165-70867728950e",)" + s + R"(,"kind":"Play"}])",
      R"([{"type":"session","id":"0f8fad5b-d9cb-469f-a165-70867728950e",)" + s + R"(,"kind":0}])",
      R"([{"type":"session","id":"not-a-uuid",)" + s + R"(,"kind":"play"}])",
      R"([{"type":"session",)" + s + R"(,"kind":"play"}])",
      R"([{"type":"add","type":"add","game_id":"g","at":"t"}])",
      R"([{"type":"add","game_id":"g","game_id":"h","at":"t"}])",
      R"([{"type":"add","game_id":"g"}])",
      R"([{"type":"add","game_id":"g","at":null}])",
      R"([{"type":"add","game_id":5,"at":"t"}])",
      R"([{"game_id":"g","at":"t"}])",
      R"([{"type":null,"game_id":"g","at":"t"}])",
      R"([{"type":"unlock","game_id":"g","achievement_id":"a"}])",
      R"([["add","g","t"]])",
      "[" + good + "] x",
      "[" + good + ",]",
      "{}",
      "null",
      "",
  };
  for (const auto& text : faults) {
    write_file(queue_file(), text);
    EXPECT_TRUE(read_pending_queue(queue_file()).empty()) << text;
    // The reader never rewrites or clears a file it rejects.
    EXPECT_EQ(read_file(queue_file()), text);
  }
  // The good entry reused inside the faults reads on its own, so each fault comes from the part
  // added to it.
  write_file(queue_file(), "[" + good + "]");
  EXPECT_EQ(read_pending_queue(queue_file()).size(), 1u);
}

// Entries compare by variant first, so an Add and an Unlock for the same game differ, and then by
// every member, including a session's kind.
TEST_F(Queue, EqualityIsByVariantAndEveryMember) {
  EXPECT_EQ(add("g"), add("g"));
  EXPECT_NE(add("g"), add("g", "other"));
  EXPECT_EQ(session(kId), session(kId));
  EXPECT_NE(session(kId, SessionKind::Play), session(kId, SessionKind::Import));
  EXPECT_NE(session(kId), session("0f8fad5b-d9cb-469f-a165-70867728950f"));
  EXPECT_NE(unlock("a"), unlock("b"));
  EXPECT_NE((Pending{Pending::Add{"g", "t"}}), (Pending{Pending::Unlock{"g", "", "t"}}));
}

TEST_F(Queue, EnqueueAppendsInMemoryFirst) {
  ASSERT_TRUE(enqueue_pending(store, {}));
  // An empty list returns success without creating the account folder.
  EXPECT_FALSE(fs::exists(store.account_dir)) << "an empty list writes nothing";

  ASSERT_TRUE(enqueue_pending(store, {add("a")}));
  ASSERT_TRUE(enqueue_pending(store, {add("b"), add("c")}));
  EXPECT_EQ(read_pending_queue(queue_file()), (std::vector<Pending>{add("a"), add("b"), add("c")}));

  // A non-empty folder at queue.json.tmp blocks the write. The entry was already appended in
  // memory and is not taken back, so memory holds 4 entries while the file keeps 3.
  fs::create_directories(store.account_dir / "queue.json.tmp" / "x");
  auto failed = enqueue_pending(store, {add("d")});
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Dateifehler: "));
  EXPECT_EQ(store.queue.size(), 4u);
  EXPECT_EQ(read_pending_queue(queue_file()).size(), 3u);
}

TEST_F(Queue, RemoveHandledTakesTheFirstEqualEntryOncePerHandled) {
  store.queue = {add("a"), add("b"), add("a"), session(kId), add("a")};
  // Each handled entry removes at most the first equal queued entry; the Import session differs by
  // kind from the queued Play one, and "x" is absent, so both are skipped. From a,b,a,S,a only the
  // first a goes; the next call with a,a removes the remaining two a entries, leaving b,S.
  ASSERT_TRUE(remove_handled(store, {add("a"), session(kId, SessionKind::Import), add("x")}));
  EXPECT_EQ(store.queue, (std::vector<Pending>{add("b"), add("a"), session(kId), add("a")}));
  ASSERT_TRUE(remove_handled(store, {add("a"), add("a")}));
  EXPECT_EQ(store.queue, (std::vector<Pending>{add("b"), session(kId)}));
  EXPECT_EQ(read_pending_queue(queue_file()), store.queue);
}

TEST_F(Queue, RemoveHandledRewritesEvenWhenNothingChanged) {
  store.queue = {add("a")};
  ASSERT_TRUE(remove_handled(store, {}));
  EXPECT_EQ(read_pending_queue(queue_file()), store.queue);
  // With the folder deleted, a call with nothing handled still writes queue.json and so recreates
  // the folder.
  fs::remove_all(store.account_dir);
  ASSERT_TRUE(remove_handled(store, {}));
  EXPECT_TRUE(fs::exists(queue_file()));
}

// ---------------------------------------------------------------------------------------------

class FixedWallClock : public Clock {
 public:
  // Fixed at ten o'clock plus 750 ms; the log lines show whole seconds, so the milliseconds are
  // dropped.
  std::chrono::system_clock::time_point now_utc() const override {
    return std::chrono::sys_days{std::chrono::year{2024} / 5 / 1} + std::chrono::hours(10) +
           std::chrono::milliseconds(750);
  }
};

class Rejections : public Queue {
 protected:
  void SetUp() override {
    Queue::SetUp();
    // Installed after the base setup; TearDown clears the pointer so it never outlives clock_.
    set_clock_for_tests(&clock_);
  }
  void TearDown() override { set_clock_for_tests(nullptr); }
  FixedWallClock clock_;
};

TEST_F(Rejections, OneLinePerTextWithTheBatchTime) {
  // An empty list writes nothing and does not create the folder.
  ASSERT_TRUE(append_rejections(store.account_dir, {}));
  EXPECT_FALSE(fs::exists(store.account_dir));

  // Each text becomes one line, prefixed with the call's time and a space; the second call appends
  // to the log rather than replacing it.
  ASSERT_TRUE(append_rejections(store.account_dir, {"Spiel a: invalid_game_id", "Sitzung ?: zu lang", "Erfolg ?/?: x"}));
  ASSERT_TRUE(append_rejections(store.account_dir, {"später"}));
  EXPECT_EQ(read_file(store.account_dir / "rejected.log"),
            "2024-05-01T10:00:00Z Spiel a: invalid_game_id\n"
            "2024-05-01T10:00:00Z Sitzung ?: zu lang\n"
            "2024-05-01T10:00:00Z Erfolg ?/?: x\n"
            "2024-05-01T10:00:00Z später\n");
}

TEST_F(Rejections, ControlCharactersFromTheServiceBecomeSpaces) {
  // Line feed, carriage return, tab, 0x01 and 0x7F each become one space, as does each multi-byte
  // line or paragraph separator, so "\r\t" yields two spaces; ordinary letters such as ä and €
  // stay.
  ASSERT_TRUE(append_rejections(store.account_dir, {"Sitzung ?: a\nfake line\r\tb\x01\x7F"
                                                    "c\xC2\x85"
                                                    "d\xE2\x80\xA8"
                                                    "e\xE2\x80\xA9"
                                                    "f ä €"}));
  EXPECT_EQ(read_file(store.account_dir / "rejected.log"),
            "2024-05-01T10:00:00Z Sitzung ?: a fake line  b  c d e f ä €\n");
}

TEST_F(Rejections, FolderThatCannotBeMade) {
  // A file where the accounts folder belongs makes creating the account folder fail, reported with
  // the file-error prefix.
  write_file(data / "accounts", "a file");
  auto appended = append_rejections(store.account_dir, {"x"});
  ASSERT_FALSE(appended);
  EXPECT_TRUE(appended.error().starts_with("Dateifehler: "));
}

}  // namespace
}  // namespace forge::account
