/*
 * Checks the user-facing error texts. It covers the rule for game ids and the German refusal text,
 * the mapping of each http::ErrorKind to either the no-connection text or a network error carrying
 * the detail, and the shared "Dateifehler: " form for file errors.
 */
#include "common/errors.hpp"

#include <gtest/gtest.h>

#include "common/http.hpp"

namespace forge {
namespace {

// An id is 1 to 64 bytes of lowercase ASCII letters, digits, '_' and '-' in any order; length
// counts bytes, so 63 'a' plus the two-byte "ä" is refused, and the string with the embedded NUL
// is built with an explicit length so the NUL stays in it.
TEST(ValidateGameId, TheIdRule) {
  struct Case {
    std::string id;
    bool ok;
  };
  const std::vector<Case> cases = {
      {std::string(64, 'a'), true},
      {std::string(65, 'a'), false},
      {"moon-base", true},
      {"a_1-b2", true},
      {"_", true},
      {"-", true},
      {"7", true},
      {"--x", true},
      {"", false},
      {"Space-Race", false},
      {"a b", false},
      {"game.zip", false},
      {"../x", false},
      {"a\\b", false},
      {"spiel\xc3\xa4", false},                // ä
      {std::string(63, 'a') + "\xc3\xa4", false},  // 65 bytes, 64 characters
      {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto r = validate_game_id(c.id);
    // Each accepted id gives a value and each refused one an error.
    EXPECT_EQ(r.has_value(), c.ok);
    if (!c.ok) {
      ASSERT_FALSE(r);
      // The refusal text repeats the id exactly as given.
      EXPECT_EQ(r.error(), "Ungültige Spiel-ID: " + c.id);
    }
  }
}

// Connect and Timeout both give the same no-connection text; every other kind gives
// "Netzwerkfehler: " followed by the error's message unchanged.
TEST(AppErrorFromHttp, ConnectAndTimeoutMeanNoConnectionEverythingElseIsANetworkError) {
  using http::ErrorKind;
  struct Case {
    ErrorKind kind;
    std::string expected;
  };
  const std::string detail = "error sending request for url (https://127.0.0.1:1/): broken";
  const std::vector<Case> cases = {
      {ErrorKind::Connect, "Keine Verbindung zum Server. Prüf deine Internetverbindung."},
      {ErrorKind::Timeout, "Keine Verbindung zum Server. Prüf deine Internetverbindung."},
      {ErrorKind::Build, "Netzwerkfehler: " + detail},
      {ErrorKind::Transfer, "Netzwerkfehler: " + detail},
      {ErrorKind::Aborted, "Netzwerkfehler: " + detail},
      {ErrorKind::Status, "Netzwerkfehler: " + detail},
      {ErrorKind::Decode, "Netzwerkfehler: " + detail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    // The detail holds a URL and a colon, which must pass through without being altered.
    EXPECT_EQ(app_error_from_http(http::Error{c.kind, detail}), c.expected);
  }
  EXPECT_EQ(std::string(kNoConnectionText), "Keine Verbindung zum Server. Prüf deine Internetverbindung.");
}

TEST(FileError, SharedForm) {
  EXPECT_EQ(file_error("Zugriff verweigert"), "Dateifehler: Zugriff verweigert");
  // An I/O error code is worded with the same "Dateifehler: " prefix as file_error.
  auto text = app_error_from_io(std::make_error_code(std::errc::no_such_file_or_directory));
  // The expected text is the system's message for the condition followed by its error number in
  // "(os error N)".
  EXPECT_EQ(text, "Dateifehler: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace forge
