/*
 * Unit tests for the account request layer against the fake server of a ServiceRig. They cover the
 * German text of each AccountError, the mapping of statuses, bodies and transport failures to
 * errors, and how send_request builds headers and reads answers. They also cover parsing of remote
 * procedure, overview, token grant and profile answers. Each test registers canned answers with
 * rig.server.on, then checks both the result and the requests the fake server recorded, including
 * that some inputs are refused before anything is sent.
 */
#include "account/api.hpp"

#include <gtest/gtest.h>

#include "fakes.hpp"

namespace forge::account {
namespace {

using forge::test::Req;
using forge::test::Resp;
using test::ServiceRig;
using Kind = AccountError::Kind;

// Debug text of an error, used in failure messages.
std::string show(const AccountError& e) { return debug_string(e); }

// Pins the exact text of every error kind: a server error prefixes its text, even an empty one,
// and other passes its text unchanged.
TEST(AccountErrorText, EveryVariantHasItsText) {
  EXPECT_EQ(account_error_text(AccountError::no_connection()), "Keine Verbindung zum Tolvara-Server.");
  EXPECT_EQ(account_error_text(AccountError::invalid_credentials()), "E-Mail oder Passwort stimmt nicht.");
  EXPECT_EQ(account_error_text(AccountError::email_not_confirmed()),
            "Bitte bestätige zuerst deine E-Mail-Adresse. Den Link findest du in deinem Postfach.");
  EXPECT_EQ(account_error_text(AccountError::too_many_attempts()),
            "Zu viele Versuche. Warte einen Moment und versuch es dann noch einmal.");
  EXPECT_EQ(account_error_text(AccountError::signed_out()), "Du bist abgemeldet. Bitte melde dich neu an.");
  EXPECT_EQ(account_error_text(AccountError::session_expired()),
            "Deine Anmeldung ist abgelaufen. Bitte melde dich neu an.");
  EXPECT_EQ(account_error_text(AccountError::server("kaputt")), "Serverfehler: kaputt");
  EXPECT_EQ(account_error_text(AccountError::server("")), "Serverfehler: ");
  EXPECT_EQ(account_error_text(AccountError::other("Text bleibt")), "Text bleibt");
}

struct StatusCase {
  uint16_t status;
  std::string body;
  AccountError expected;
};

// Each case feeds one status and body into error_from_status. Status rules come first: 429 beats
// an error_code in the body, and 502, 503, 504, 520, 527 and 530 are no connection, while 528 and
// 500 fall through to the HTTP status text.
TEST(AccountErrorMapping, StatusAndBodyRulesFirstMatchWins) {
  // Traced cases: Invalid_Credentials differs in case, so only its msg m remains; a numeric
  // error_code is ignored and 401 falls back to session expired. With 500, a non-string msg is
  // skipped in favour of message, error_description wins over error, and null or false values
  // leave HTTP 500. An array body, or text after the object, yields no keys at all.
  const std::vector<StatusCase> cases = {
      // Throttling and gateway failures come before anything the body says.
      {429, R"({"error_code":"invalid_credentials"})", AccountError::too_many_attempts()},
      {429, "", AccountError::too_many_attempts()},
      {503, R"({"error_code":"invalid_credentials","msg":"x"})", AccountError::no_connection()},
      {502, "", AccountError::no_connection()},
      {504, "", AccountError::no_connection()},
      {520, "", AccountError::no_connection()},
      {527, "", AccountError::no_connection()},
      {530, "", AccountError::no_connection()},
      {528, "", AccountError::server("HTTP 528")},
      {500, "", AccountError::server("HTTP 500")},
      // error_code values, exact and case-sensitive.
      {400, R"({"error_code":"invalid_credentials","msg":"Invalid login credentials"})",
       AccountError::invalid_credentials()},
      {400, R"({"error_code":"email_not_confirmed"})", AccountError::email_not_confirmed()},
      {403, R"({"error_code":"session_expired"})", AccountError::signed_out()},
      {401, R"({"error_code":"session_not_found"})", AccountError::signed_out()},
      {400, R"({"error_code":"refresh_token_not_found"})", AccountError::signed_out()},
      {400, R"({"error_code":"refresh_token_already_used"})", AccountError::signed_out()},
      {400, R"({"error_code":"Invalid_Credentials","msg":"m"})", AccountError::server("m")},
      {401, R"({"error_code":7})", AccountError::session_expired()},
      // The foreign-key code only counts with 409.
      {409, R"({"code":"23503","message":"fk"})", AccountError::signed_out()},
      {409, R"({"code":"23505","message":"duplicate key"})", AccountError::server("duplicate key")},
      {400, R"({"code":"23503","message":"fk"})", AccountError::server("fk")},
      // 401 without a recognised code.
      {401, "not json at all", AccountError::session_expired()},
      {401, R"({"msg":"jwt expired"})", AccountError::session_expired()},
      // The message keys in their order; only strings count; the empty text is a text.
      {500, R"({"msg":12,"message":"from message"})", AccountError::server("from message")},
      {500, R"({"msg":""})", AccountError::server("")},
      {500, R"({"error":"e","error_description":"d"})", AccountError::server("d")},
      {500, R"({"error":"only error"})", AccountError::server("only error")},
      {500, R"({"msg":null,"message":false})", AccountError::server("HTTP 500")},
      {418, "", AccountError::server("HTTP 418")},
      {418, R"(["msg","x"])", AccountError::server("HTTP 418")},
      {301, "", AccountError::server("HTTP 301")},
      {404, "<html>404</html>", AccountError::server("HTTP 404")},
      // Trailing text makes the body no JSON.
      {400, R"({"error_code":"invalid_credentials"} x)", AccountError::server("HTTP 400")},
      // The procedure's own error message passes through unchanged.
      {400, R"({"code":"P0001","message":"invalid_game_id"})", AccountError::server("invalid_game_id")},
  };
  // On a mismatch the message shows the case and what the mapping gave.
  for (const auto& c : cases) {
    EXPECT_EQ(error_from_status(c.status, c.body), c.expected)
        << c.status << " " << c.body << " gave " << show(error_from_status(c.status, c.body));
  }
}

// A failure to build the request is a server error carrying the transport text; connect, timeout
// and transfer failures all read as no connection.
TEST(AccountErrorMapping, TransportFailures) {
  EXPECT_EQ(error_from_transport({http::ErrorKind::Build, "builder error: x"}), AccountError::server("builder error: x"));
  for (auto kind : {http::ErrorKind::Connect, http::ErrorKind::Timeout, http::ErrorKind::Transfer}) {
    EXPECT_EQ(error_from_transport({kind, "m"}), AccountError::no_connection());
  }
}

// Fixture with a ServiceRig whose service talks to the rig's fake server using the test key.
class SendRequest : public ::testing::Test {
 protected:
  ServiceRig rig;
  AccountService& service() { return *rig.service; }
};

TEST_F(SendRequest, CarriesTheKeyAndGivesStatusBodyAndDate) {
  rig.server.on("GET", "/auth/v1/health",
                Resp::json(200, R"({"ok":true})").with_header("Date", "Sun, 06 Nov 1994 08:49:37 GMT"));
  // prepare_request takes method and path, then an optional bearer token, body and timeout; here
  // it gets neither token nor body.
  auto answer = send_request(service(), prepare_request(service(), "GET", "/auth/v1/health"));
  ASSERT_TRUE(answer) << show(answer.error());
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, R"({"ok":true})");
  EXPECT_EQ(answer->date, "Sun, 06 Nov 1994 08:49:37 GMT");
  auto seen = rig.server.requests_to("GET", "/auth/v1/health");
  ASSERT_EQ(seen.size(), 1u);
  // The service key travels in the apikey header, and no Authorization header is sent without a
  // token.
  EXPECT_EQ(seen[0].header("apikey"), test::kTestKey);
  EXPECT_FALSE(seen[0].header("Authorization"));
}

TEST_F(SendRequest, BearerBodyAndContentType) {
  rig.server.on("POST", "/rest/v1/rpc/p", Resp::json(204, ""));
  // With a token and a body, the request carries Bearer authorization and a JSON content type, and
  // a 204 with an empty body still counts as success.
  auto answer =
      send_request(service(), prepare_request(service(), "POST", "/rest/v1/rpc/p", "tok-1", std::string(R"({"a":1})")));
  ASSERT_TRUE(answer) << show(answer.error());
  EXPECT_EQ(answer->status, 204);
  auto seen = rig.server.requests_to("POST", "/rest/v1/rpc/p");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].body, R"({"a":1})");
}

TEST_F(SendRequest, DateWithABadByteIsNoDateAndBodyIsDecodedLossily) {
  rig.server.on("GET", "/x", Resp::text(200, "ok\xff!").with_header("Date", "Sun, 06 Nov 1994 08:49:37 GMT\xc3\xa4"));
  auto answer = send_request(service(), prepare_request(service(), "GET", "/x"));
  ASSERT_TRUE(answer) << show(answer.error());
  // A Date header with non-ASCII bytes gives no date at all rather than a partial one. An invalid
  // byte in the body is replaced by a substitute sequence and the rest is kept.
  EXPECT_FALSE(answer->date);
  EXPECT_EQ(answer->body, "ok\xEF\xBF\xBD!");

  rig.server.on("GET", "/y", Resp::text(200, ""));
  auto plain = send_request(service(), prepare_request(service(), "GET", "/y"));
  ASSERT_TRUE(plain);
  // A missing Date header also gives no date.
  EXPECT_FALSE(plain->date);
  // A tab is allowed in the value.
  rig.server.on("GET", "/z", Resp::text(200, "").with_header("Date", "Sun,\t06 Nov 1994 08:49:37 GMT"));
  auto tabbed = send_request(service(), prepare_request(service(), "GET", "/z"));
  ASSERT_TRUE(tabbed);
  EXPECT_EQ(tabbed->date, "Sun,\t06 Nov 1994 08:49:37 GMT");
}

TEST_F(SendRequest, ErrorAnswersGoThroughTheMapping) {
  rig.server.on("POST", "/auth/v1/token",
                Resp::json(400, R"({"error_code":"invalid_credentials","msg":"Invalid login credentials"})"));
  // A 400 answer becomes an AccountError through the same mapping as error_from_status.
  auto answer = send_request(service(), prepare_request(service(), "POST", "/auth/v1/token?grant_type=password",
                                                        std::nullopt, std::string("{}")));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), AccountError::invalid_credentials());
  EXPECT_EQ(account_error_text(answer.error()), "E-Mail oder Passwort stimmt nicht.");

  // A redirect is not followed: it is an error status like any other.
  rig.server.on("GET", "/moved", Resp::redirect(301, "/elsewhere"));
  auto moved = send_request(service(), prepare_request(service(), "GET", "/moved"));
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), AccountError::server("HTTP 301"));
  EXPECT_TRUE(rig.server.requests_to("GET", "/elsewhere").empty());
}

TEST(SendRequestKey, EmptyKeyRefusesEveryRequestBeforeSending) {
  // An empty service key: every request helper must fail with the same other error, and the fake
  // server must record no request.
  ServiceRig rig("");
  AccountService& service = *rig.service;
  const AccountError refused =
      AccountError::other("Dieser Launcher wurde ohne Server-Schlüssel gebaut. Anmelden geht damit nicht.");
  EXPECT_EQ(send_request(service, prepare_request(service, "GET", "/auth/v1/health")).error(), refused);
  EXPECT_EQ(password_grant(service, "a@b.c", "pw").error(), refused);
  EXPECT_EQ(fetch_overview(service, "tok").error(), refused);
  EXPECT_EQ(fetch_profile(service, "tok", "123e4567-e89b-12d3-a456-426614174000").error(), refused);
  EXPECT_TRUE(rig.server.requests().empty());
}

TEST(SendRequestKey, KeyThatIsNoHeaderValueCannotBeBuilt) {
  // A key with non-ASCII bytes cannot be put in a header. The failure is a server error whose text
  // must not echo the key bytes, and nothing is sent.
  ServiceRig rig("tf_publishable_\xc3\xa4");
  auto answer = send_request(*rig.service, prepare_request(*rig.service, "GET", "/auth/v1/health"));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, Kind::Server);
  EXPECT_EQ(answer.error().text.find("\xc3\xa4"), std::string::npos) << "the key must not show";
  EXPECT_TRUE(rig.server.requests().empty());
}

TEST_F(SendRequest, TokenWithALineBreakIsRefusedBeforeSending) {
  rig.server.on("POST", "/rest/v1/rpc/launcher_overview", Resp::json(200, R"({"games":[]})"));
  // A CR LF inside a header value would start a new header line, so the token is refused before
  // sending, and the error text leaves out what follows the break.
  auto answer = fetch_overview(service(), "abc\r\nX-Injected: 1");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, Kind::Server) << show(answer.error());
  EXPECT_FALSE(answer.error().text.empty());
  EXPECT_EQ(answer.error().text.find("X-Injected"), std::string::npos);
  EXPECT_TRUE(rig.server.requests().empty());
}

TEST(SendRequestTransport, RefusedConnectionIsNoConnection) {
  ServiceRig rig;
  auto client = http::Client::create(rig.server.client_config(http::account_client_config())).value();
  // A URL on which connections are refused. Trailing slashes are stripped so the base ends without
  // one, as every path passed to prepare_request starts with a slash.
  std::string url = forge::test::refused_url("");
  while (!url.empty() && url.back() == '/') url.pop_back();
  // A separate service built from the rig's client configuration and credentials, differing only
  // in its base URL.
  AccountService service(client, url, test::kTestKey, rig.credentials, rig.data.path(), std::nullopt);
  auto answer = send_request(service, prepare_request(service, "GET", "/auth/v1/health"));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), AccountError::no_connection());
}

TEST_F(SendRequest, OwnTimeOutIsNoConnection) {
  Resp slow = Resp::json(200, "{}");
  // The server holds back its head for 3000 ms while the request allows 300 ms, so the request's
  // own timeout fires and maps to no connection.
  slow.head_delay = std::chrono::milliseconds(3000);
  rig.server.on("GET", "/slow", slow);
  auto answer = send_request(service(), prepare_request(service(), "GET", "/slow", std::nullopt, std::nullopt,
                                                        std::chrono::milliseconds(300)));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), AccountError::no_connection());
}

TEST_F(SendRequest, BodyCutOffIsNoConnection) {
  Resp cut = Resp::json(500, R"({"msg":"a long message that will not arrive whole"})");
  // The body stops after 5 bytes; the transfer failure wins over the 500 status, so the message in
  // the body is never used.
  cut.cut_after = 5;
  rig.server.on("GET", "/cut", cut);
  auto answer = send_request(service(), prepare_request(service(), "GET", "/cut"));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), AccountError::no_connection());
}

TEST_F(SendRequest, RemoteProcedureAnswers) {
  rig.server.on("POST", "/rest/v1/rpc/launcher_add_to_library", Resp::json(200, " \n\t"));
  // A body of only whitespace parses as JSON null, which a json::Value result accepts.
  auto plain = call_rpc<json::Value>(service(), "tok", "launcher_add_to_library", R"({"p_game_id":"g"})");
  ASSERT_TRUE(plain) << show(plain.error());
  EXPECT_TRUE(plain->is_null());
  auto seen = rig.server.requests_to("POST", "/rest/v1/rpc/launcher_add_to_library");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body, R"({"p_game_id":"g"})");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok");

  // An empty answer is null, and null is no record.
  rig.server.on("POST", "/rest/v1/rpc/launcher_overview", Resp::json(200, ""));
  // Parsing into Overview fails on the null from an empty body; faults in an answer carry the
  // prefix Unerwartete Antwort.
  auto record = call_rpc<Overview>(service(), "tok", "launcher_overview", "{}");
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error().kind, Kind::Server);
  EXPECT_TRUE(record.error().text.starts_with("Unerwartete Antwort: ")) << record.error().text;

  // Text after the first JSON value makes the whole answer a fault.
  rig.server.on("POST", "/rest/v1/rpc/trailing", Resp::json(200, "[1] 2"));
  auto trailing = call_rpc<json::Value>(service(), "tok", "trailing", "{}");
  ASSERT_FALSE(trailing);
  EXPECT_TRUE(trailing.error().text.starts_with("Unerwartete Antwort: "));
}

TEST_F(SendRequest, OverviewAnswers) {
  rig.server.on("POST", "/rest/v1/rpc/launcher_overview",
                Resp::json(200, R"({"games":[{"gameId":"g","addedAt":"t","playtimeSeconds":5}],"extra":1})"));
  // The unknown field extra is ignored, and fetch_overview sends an empty JSON object as its body.
  auto overview = fetch_overview(service(), "tok");
  ASSERT_TRUE(overview) << show(overview.error());
  ASSERT_EQ(overview->games.size(), 1u);
  EXPECT_EQ(overview->games[0].gameId, "g");
  EXPECT_EQ(rig.server.requests_to("POST", "/rest/v1/rpc/launcher_overview").at(0).body, "{}");

  // Without the games key the answer is a fault.
  rig.server.on("POST", "/rest/v1/rpc/launcher_overview", Resp::json(200, R"({"other":[]})"));
  auto missing = fetch_overview(service(), "tok");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().text.starts_with("Unerwartete Antwort: ")) << missing.error().text;
}

// ---------------------------------------------------------------------------------------------
// Token grants

class TokenGrants : public SendRequest {};

// The password grant sends email and password as JSON with the quote escaped, names its grant type
// in the query and sends no bearer token. The refresh grant that follows is checked only for its
// request, not its result.
TEST_F(TokenGrants, PasswordGrantSendsItsBodyAndReadsTheAnswer) {
  rig.server.on("POST", "/auth/v1/token",
                Resp::json(200, R"({"access_token":"a","token_type":"bearer","expires_in":3600,"expires_at":99,)"
                                R"("refresh_token":"r","user":{"id":"u","email":"e@x.de","role":"x"}})"));
  auto grant = password_grant(service(), "e@x.de", "pa\"ss");
  ASSERT_TRUE(grant) << show(grant.error());
  EXPECT_EQ(grant->access_token, "a");
  EXPECT_EQ(grant->refresh_token, "r");
  EXPECT_EQ(grant->expires_in, 3600u);
  EXPECT_EQ(grant->user_id, "u");
  EXPECT_EQ(grant->email, "e@x.de");
  auto seen = rig.server.requests_to("POST", "/auth/v1/token");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].query, "grant_type=password");
  EXPECT_EQ(seen[0].body, R"({"email":"e@x.de","password":"pa\"ss"})");
  EXPECT_FALSE(seen[0].header("Authorization"));

  refresh_grant(service(), "r-old");
  seen = rig.server.requests_to("POST", "/auth/v1/token");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].query, "grant_type=refresh_token");
  EXPECT_EQ(seen[1].body, R"({"refresh_token":"r-old"})");
}

// Each body is served as the answer to a refresh grant; a case with an email must parse, and a
// case without one must be a fault with the Unerwartete Antwort prefix.
TEST_F(TokenGrants, AnswerTable) {
  struct Case {
    std::string body;
    std::optional<std::string> email;  // nullopt: the answer is a fault
  };
  const std::string head = R"("access_token":"a","refresh_token":"r","expires_in":)";
  // Traced rules: a missing or null email reads as empty text. expires_in must be a plain
  // non-negative integer, so 3600.0, -1 and 1e3 fail while the largest 64-bit unsigned value
  // passes. A missing refresh_token, a user without id, a repeated access_token key, an empty body
  // and null all fail.
  const std::vector<Case> cases = {
      {"{" + head + R"(60,"user":{"id":"u"}})", ""},
      {"{" + head + R"(60,"user":{"id":"u","email":null}})", ""},
      {"{" + head + R"(60,"user":{"id":"u","email":"m@x"}})", "m@x"},
      {"{" + head + R"(3600.0,"user":{"id":"u"}})", std::nullopt},
      {"{" + head + R"(-1,"user":{"id":"u"}})", std::nullopt},
      {"{" + head + R"(1e3,"user":{"id":"u"}})", std::nullopt},
      {"{" + head + R"(18446744073709551615,"user":{"id":"u"}})", ""},
      {R"({"access_token":"a","expires_in":60,"user":{"id":"u"}})", std::nullopt},
      {"{" + head + R"(60,"user":{"email":"m"}})", std::nullopt},
      {"{" + head + R"(60,"user":{"id":"u"},"access_token":"b"})", std::nullopt},
      {"", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) {
    // The route's answer is registered anew for each case before the grant is requested.
    rig.server.on("POST", "/auth/v1/token", Resp::json(200, c.body));
    auto grant = refresh_grant(service(), "r");
    if (c.email) {
      ASSERT_TRUE(grant) << c.body << ": " << show(grant.error());
      EXPECT_EQ(grant->email, *c.email) << c.body;
    } else {
      ASSERT_FALSE(grant) << c.body;
      EXPECT_EQ(grant.error().kind, Kind::Server) << c.body;
      EXPECT_TRUE(grant.error().text.starts_with("Unerwartete Antwort: ")) << c.body << ": " << grant.error().text;
    }
  }
}

// A refresh token the server does not find maps to signed out through the error_code rule.
TEST_F(TokenGrants, RejectedRefreshIsSignedOut) {
  rig.server.on("POST", "/auth/v1/token", Resp::json(400, R"({"error_code":"refresh_token_not_found","msg":"x"})"));
  EXPECT_EQ(refresh_grant(service(), "r").error(), AccountError::signed_out());
}

// ---------------------------------------------------------------------------------------------
// Profile

class Profile : public SendRequest {};

// Only ids in the hyphenated 8-4-4-4-12 hex form, in either letter case, reach the server; the
// query selects username and created_at with an eq filter on the id and sends the bearer token.
// Any other id fails with Ungültige Konto-ID and sends nothing: one without hyphens, with braces,
// with shifted hyphens, with a non-hex character, or empty.
TEST_F(Profile, UserIdCheckComesBeforeAnyRequest) {
  rig.server.on("GET", "/rest/v1/profiles", Resp::json(200, R"([{"username":"n","created_at":"c"}])"));
  const std::vector<std::pair<std::string, bool>> ids = {
      {"123e4567-e89b-12d3-a456-426614174000", true},
      {"123E4567-E89B-12D3-A456-426614174ABC", true},
      {"123e4567e89b12d3a456426614174000", false},
      {"{123e4567-e89b-12d3-a456-426614174000}", false},
      {"123e4567e-89b-12d3-a456-426614174000", false},
      {"123e4567-e89b-12d3-a456-42661417400g", false},
      {"123e4567-e89b-12d3-a456-4266141740&x", false},
      {"", false},
  };
  for (const auto& [id, ok] : ids) {
    // Cleared for each id, so the emptiness check sees only this id's requests.
    rig.server.clear_requests();
    auto row = fetch_profile(service(), "tok", id);
    if (ok) {
      ASSERT_TRUE(row) << id << ": " << show(row.error());
      auto seen = rig.server.requests_to("GET", "/rest/v1/profiles");
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0].query, "select=username,created_at&id=eq." + id);
      EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok");
    } else {
      ASSERT_FALSE(row) << id;
      EXPECT_EQ(row.error(), AccountError::server("Ungültige Konto-ID.")) << id;
      EXPECT_TRUE(rig.server.requests().empty()) << id;
    }
  }
}

TEST_F(Profile, Rows) {
  const std::string id = "123e4567-e89b-12d3-a456-426614174000";
  rig.server.on("GET", "/rest/v1/profiles", Resp::json(200, "[]"));
  // An empty row list is a not-found server error.
  EXPECT_EQ(fetch_profile(service(), "tok", id).error(), AccountError::server("Profil nicht gefunden."));

  // With two rows the first wins, and its extra id field is ignored.
  rig.server.on("GET", "/rest/v1/profiles",
                Resp::json(200, R"([{"username":"first","created_at":"2024-01-01T00:00:00+00:00","id":"x"},)"
                                R"({"username":"second","created_at":"c"}])"));
  auto row = fetch_profile(service(), "tok", id);
  ASSERT_TRUE(row) << show(row.error());
  EXPECT_EQ(row->username, "first");
  EXPECT_EQ(row->created_at, "2024-01-01T00:00:00+00:00");

  // A null username, a missing created_at, an empty body or an object instead of a list are all
  // faults.
  for (const char* body : {R"([{"username":null,"created_at":"c"}])", R"([{"username":"n"}])", "", "{}"}) {
    rig.server.on("GET", "/rest/v1/profiles", Resp::json(200, body));
    auto bad = fetch_profile(service(), "tok", id);
    ASSERT_FALSE(bad) << body;
    EXPECT_TRUE(bad.error().text.starts_with("Unerwartete Antwort: ")) << body << ": " << bad.error().text;
  }
}

}  // namespace
}  // namespace forge::account
