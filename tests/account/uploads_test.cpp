/*
 * Unit tests of the upload helpers run_sync relies on. They cover shifting stored timestamps by a
 * clock offset, deriving that offset from local and server time, building the JSON items of
 * session and unlock batches, and turning server rejections into log texts. The last test reads
 * the two RPC answers strictly, through a ServiceRig's fake server.
 */
#include "account/uploads.hpp"

#include <gtest/gtest.h>

#include "account/sync.hpp"
#include "shop_rig.hpp"

namespace forge::account {
namespace {

using test::Req;
using test::Resp;
using test::session_of;
using test::unlock_of;

// The offset is subtracted: 10:00Z with 300 gives 09:55Z. An offset of 0 returns the text
// untouched, fraction and zone included. Any other offset rewrites the time in UTC with Z and no
// fraction: 10:00:00.750+02:00 is 08:00:00.750Z, and -120 gives 08:02:00Z. A lowercase t or z and
// a space separator are accepted; text without a zone, or that is no time at all, goes out
// unchanged.
TEST(ShiftTimestamp, Table) {
  const struct {
    const char* stored;
    int64_t offset;
    const char* sent;
  } cases[] = {
      {"2024-05-01T10:00:00.750+02:00", 0, "2024-05-01T10:00:00.750+02:00"},  // sent exactly as stored
      {"2024-05-01T10:00:00Z", 300, "2024-05-01T09:55:00Z"},
      {"2024-05-01T10:00:00.750+02:00", -120, "2024-05-01T08:02:00Z"},
      {"2024-05-01t10:00:00z", 61, "2024-05-01T09:58:59Z"},
      {"2024-05-01 10:00:00+00:00", 1, "2024-05-01T09:59:59Z"},
      {"gestern", 300, "gestern"},
      {"2024-05-01T10:00:00", 300, "2024-05-01T10:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(shift_timestamp(c.stored, c.offset), c.sent) << c.stored << " " << c.offset;
}

// The offset is local minus server, truncated toward zero to whole seconds (-75.5 s gives -75). It
// becomes 0 when the truncated value is at most 60 in size: 60.9 s gives 60 and so 0, while 61 s
// gives 61.
TEST(ClockOffset, SixtySecondsIsNoDifference) {
  using namespace std::chrono;
  const sys_seconds server = floor<seconds>(*timefmt::parse_rfc3339("2024-05-01T10:00:00Z"));
  const auto at = [&](milliseconds d) { return system_clock::time_point(server + d); };
  const struct {
    milliseconds local_minus_server;
    int64_t offset;
  } cases[] = {{60000ms, 0}, {60900ms, 0}, {61000ms, 61}, {-60999ms, 0}, {-61000ms, -61}, {-75500ms, -75},
               {300000ms, 300}, {-300000ms, -300}, {0ms, 0}};
  for (const auto& c : cases) EXPECT_EQ(clock_offset_between(at(c.local_minus_server), server), c.offset) << c.local_minus_server.count();
}

// From a mixed batch, session_items takes only sessions and unlock_items only unlocks. With offset
// 61, the start 08:00Z and the end 09:00:00.5+01:00 (08:00:00.5Z) both become 07:58:59Z. With
// offset -300, the unlock moves 5 minutes later.
TEST(UploadBodies, KeysInByteOrderTimesShifted) {
  Pending imported = session_of(0xAB, "moon", "2024-05-01T08:00:00Z", "2024-05-01T09:00:00.5+01:00");
  std::get<Pending::Session>(imported.op).kind = SessionKind::Import;
  const std::vector<Pending> batch{imported, unlock_of("boss", "moon", "2024-05-01T09:30:00Z")};
  EXPECT_EQ(session_items(batch, 0),
            R"([{"endedAt":"2024-05-01T09:00:00.5+01:00","gameId":"moon","id":"00000000-0000-4000-8000-0000000000ab",)"
            R"("kind":"import","startedAt":"2024-05-01T08:00:00Z"}])");
  EXPECT_EQ(session_items(batch, 61),
            R"([{"endedAt":"2024-05-01T07:58:59Z","gameId":"moon","id":"00000000-0000-4000-8000-0000000000ab",)"
            R"("kind":"import","startedAt":"2024-05-01T07:58:59Z"}])");
  EXPECT_EQ(unlock_items(batch, -300), R"([{"achievementId":"boss","gameId":"moon","unlockedAt":"2024-05-01T09:35:00Z"}])");
}

TEST(RejectionTexts, SessionsAndUnlocks) {
  const std::vector<Pending> batch{session_of(1, "moon", "2024-05-01T08:00:00+02:00", "2024-05-01T09:00:00+02:00"),
                                   session_of(2, "sun")};
  SessionAnswer answer;
  // Rejected ids are matched to the batch case-insensitively and with braces or without hyphens.
  // An unmatched id is shown as sent, and a missing id as "?". Descriptions use the stored,
  // unshifted times.
  answer.rejected = {
      {std::nullopt, "zu lang"},
      {"00000000-0000-4000-8000-000000000001", "doppelt"},
      {"{00000000-0000-4000-8000-000000000002}", "x"},
      {"00000000000040008000000000000001", "plain"},
      {"00000000-0000-4000-8000-0000000000FF", "unbekannt"},
      {"KEINE-ID", "kaputt"},
  };
  // Session 10 is not in the batch, so this id stays as sent, upper case included.
  answer.rejected.push_back({"00000000-0000-4000-8000-00000000000A", "case"});  // no such session
  const auto texts = session_rejection_texts(batch, answer);
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "Sitzung ?: zu lang",
                       "Sitzung 00000000-0000-4000-8000-000000000001 moon 2024-05-01T08:00:00+02:00 bis 2024-05-01T09:00:00+02:00: doppelt",
                       "Sitzung 00000000-0000-4000-8000-000000000002 sun 2024-05-01T08:00:00Z bis 2024-05-01T09:00:00Z: x",
                       "Sitzung 00000000-0000-4000-8000-000000000001 moon 2024-05-01T08:00:00+02:00 bis 2024-05-01T09:00:00+02:00: plain",
                       "Sitzung 00000000-0000-4000-8000-0000000000FF: unbekannt",
                       "Sitzung KEINE-ID: kaputt",
                       "Sitzung 00000000-0000-4000-8000-00000000000A: case",
                   }));
  // Upper case finds the session and shows its lower-case id.
  SessionAnswer upper;
  upper.rejected = {{"00000000-0000-4000-8000-0000000000AB", "r"}};
  EXPECT_EQ(session_rejection_texts({session_of(0xAB)}, upper)[0],
            "Sitzung 00000000-0000-4000-8000-0000000000ab moon 2024-05-01T08:00:00Z bis 2024-05-01T09:00:00Z: r");

  UnlockAnswer unlocks;
  // A missing gameId or achievementId shows as "?" in its place.
  unlocks.rejected = {{std::nullopt, std::nullopt, "unbekannt"}, {"moon", "boss", "schon da"}};
  EXPECT_EQ(unlock_rejection_texts(unlocks),
            (std::vector<std::string>{"Erfolg ?/?: unbekannt", "Erfolg moon/boss: schon da"}));
}

TEST(UploadCalls, AnswersAreReadStrictly) {
  test::ServiceRig rig;
  std::string body;
  rig.server.on("POST", "/rest/v1/rpc/launcher_record_sessions", [&](const Req&) { return Resp::json(200, body); });
  rig.server.on("POST", "/rest/v1/rpc/launcher_unlock_achievements", [&](const Req&) { return Resp::json(200, body); });

  const struct {
    const char* body;
    bool sessions_ok;
    bool unlocks_ok;
  } cases[] = {
      {R"({"accepted":[],"rejected":[],"extra":{"a":[1]}})", true, false},
      {R"({"accepted":3,"rejected":[{"reason":"r","extra":1}]})", false, true},
      {R"(["x",[]])", false, false},
      {R"({"accepted":[],"rejected":[{"id":null,"reason":"r"}]})", true, false},
      {R"({"rejected":[]})", false, false},
      {R"({"accepted":-1,"rejected":[]})", false, false},
      {R"({"accepted":2.5,"rejected":[]})", false, false},
      {R"({"accepted":[],"accepted":[],"rejected":[]})", false, false},
      {R"({"accepted":[],"rejected":[]} x)", false, false},
      {" \n\t ", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    body = c.body;
    auto s = record_sessions(*rig.service, "tok", R"({"p_sessions":[]})");
    EXPECT_EQ(s.has_value(), c.sessions_ok) << c.body;
    auto u = unlock_achievements(*rig.service, "tok", R"({"p_unlocks":[]})");
    EXPECT_EQ(u.has_value(), c.unlocks_ok) << c.body;
    if (!s) {
      EXPECT_EQ(s.error().kind, AccountError::Kind::Server);
      EXPECT_TRUE(s.error().text.starts_with("Unerwartete Antwort: ")) << s.error().text;
    }
  }
  // The request carries the given token as bearer, the API key, and the body exactly as passed.
  body = R"({"accepted":[],"rejected":[]})";
  ASSERT_TRUE(record_sessions(*rig.service, "tok", R"({"p_sessions":[]})"));
  const auto sent = rig.server.requests_to("POST", "/rest/v1/rpc/launcher_record_sessions").back();
  EXPECT_EQ(sent.header("Authorization"), "Bearer tok");
  EXPECT_EQ(sent.header("apikey"), test::kTestKey);
  EXPECT_EQ(sent.body, R"({"p_sessions":[]})");
}

}  // namespace
}  // namespace forge::account
