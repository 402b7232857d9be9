/*
 * Exercises http::Client against a local HTTPS test server. The tests cover how requests are built
 * and sent, and how heads and body pieces reach the stream callbacks. They also cover status,
 * time-out, connection, transfer and redirect failures, each with its ErrorKind and message, and
 * stopping a transfer from a callback. Memory use, sharing one client across threads, the two
 * preset configurations and the server's Range answers are checked too. The HttpTest fixture pairs
 * a server with a client that trusts it and has short limits, and stream_into records what the
 * callbacks saw and when.
 */
#include "common/http.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "common/errors.hpp"
#include "support/https_server.hpp"
#include "support/sanitizer.hpp"

namespace forge::http {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::HttpsServer;
using test::Req;
using test::Resp;

// A failed build is reported as a test failure, and nullptr is handed back in its place.
std::shared_ptr<Client> make_client(const ClientConfig& config) {
  auto client = Client::create(config);
  EXPECT_TRUE(client.has_value()) << (client ? "" : client.error().message);
  return client ? *client : nullptr;
}

// Short limits, so that failures show quickly.
ClientConfig quick(ClientConfig c) {
  c.connect_timeout = 2000ms;
  // A config without a read limit keeps none; only a limit that is set is shortened.
  if (c.read_timeout) c.read_timeout = 2000ms;
  return c;
}

// Holds what stream_into's callbacks saw: how often a head came, the last head, the joined body,
// each piece's size, and the arrival times the timing tests compare.
struct Seen {
  int heads = 0;
  Head head;
  std::string body;
  std::vector<size_t> pieces;
  Clock::time_point head_at{};
  std::vector<Clock::time_point> piece_at;
};

// Both callbacks return true, so the transfer never stops on their account; the returned head is
// the one stream reports.
std::expected<Head, Error> stream_into(const Client& client, const Request& request, Seen& seen) {
  return client.stream(
      request,
      [&](const Head& head) {
        ++seen.heads;
        seen.head = head;
        seen.head_at = Clock::now();
        return true;
      },
      [&](std::span<const char> piece) {
        seen.body.append(piece.data(), piece.size());
        seen.pieces.push_back(piece.size());
        seen.piece_at.push_back(Clock::now());
        return true;
      });
}

// server is declared before client, so it already exists when the client is built from its
// client_config.
class HttpTest : public ::testing::Test {
 protected:
  HttpsServer server;
  std::shared_ptr<Client> client = make_client(quick(server.client_config()));
};

TEST_F(HttpTest, AnswerCarriesStatusHeadersBodyAndAddress) {
  // Header values lose their outer spaces but keep the inner ones, names match in any case, and
  // for X-Twice, which is sent twice, the lookup returns the first value.
  server.on("GET", "/hello", Resp::text(200, "hi there").with_header("X-Thing", " a  b ").with_header("X-Twice", "1").with_header("X-Twice", "2"));
  auto r = client->fetch({.url = server.url("/hello?x=1")});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->head.status, 200);
  EXPECT_EQ(r->body, "hi there");
  EXPECT_EQ(r->head.content_length, 8u);
  EXPECT_EQ(r->head.header("content-type"), "text/plain");
  EXPECT_EQ(r->head.header("X-THING"), "a  b");
  EXPECT_EQ(r->head.header("x-twice"), "1");
  EXPECT_FALSE(r->head.header("X-Missing"));
  // head.url is the address that answered, with its query kept.
  EXPECT_EQ(r->head.url, server.url("/hello?x=1"));

  auto seen = server.requests_to("GET", "/hello");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].query, "x=1");
  // The configured user agent is sent on every request.
  EXPECT_EQ(seen[0].header("User-Agent"), "TolvaraForgeLauncher/0.2.0");
}

TEST_F(HttpTest, RequestsReachTheServerAsBuilt) {
  server.fallback([](const Req& r) { return Resp::text(200, r.method); });
  struct Case {
    std::string method;
    std::optional<std::string> body;
    std::vector<Header> headers;
    std::optional<std::string> content_type;  // as the server must see it
  };
  // Content-Type reaches the server only when the caller sets it, so the PUT with a raw body
  // arrives without one.
  const std::vector<Case> cases = {
      {"POST", R"({"email":"a@b.c"})", {{"Content-Type", "application/json"}, {"apikey", "k1"}}, "application/json"},
      {"POST", std::nullopt, {{"Authorization", "Bearer t"}}, std::nullopt},
      {"PUT", "raw", {}, std::nullopt},
      {"PATCH", "{}", {{"Content-Type", "application/json"}}, "application/json"},
      {"DELETE", std::nullopt, {}, std::nullopt},
      {"GET", std::nullopt, {{"Range", "bytes=5-"}, {"X-Tab", "a\tb"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    server.clear_requests();
    auto r = client->fetch({.method = c.method, .url = server.url("/echo"), .headers = c.headers, .body = c.body});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->body, c.method);
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, c.method);
    EXPECT_EQ(seen[0].body, c.body.value_or(""));
    EXPECT_EQ(seen[0].header("Content-Type"), c.content_type);
    // No Expect header goes out, so a body is sent without waiting for a 100 Continue.
    EXPECT_FALSE(seen[0].header("Expect"));
    for (const auto& h : c.headers) EXPECT_EQ(seen[0].header(h.name), h.value) << h.name;
    // A POST without a body still announces Content-Length 0.
    if (c.method == "POST" && !c.body) {
      EXPECT_EQ(seen[0].header("Content-Length"), "0");
    }
  }

  // HEAD: the head of the GET route without its body.
  server.on("GET", "/sized", Resp::text(200, "12345"));
  // HEAD is answered from the GET route: the length 5 is reported although no body follows.
  auto head = client->fetch({.method = "HEAD", .url = server.url("/sized")});
  ASSERT_TRUE(head) << head.error().message;
  EXPECT_EQ(head->head.status, 200);
  EXPECT_EQ(head->head.content_length, 5u);
  EXPECT_EQ(head->body, "");
}

TEST_F(HttpTest, HeadArrivesBeforeADelayedBodyThenPiecesAsTheyCome) {
  // Pauses of 1 s against checks of 100 ms and 250 ms: a reader on a busy machine may be woken
  // late by most of a pause and still sees the pieces apart.
  server.on("GET", "/slow", Resp{.body = "aaaabbbbcccc", .piece_size = 4, .piece_delay = 1000ms});
  // A chunked body carries no Content-Length header.
  server.on("GET", "/chunked", Resp{.body = "xxyyzz", .piece_size = 2, .piece_delay = 50ms, .chunked = true});

  Seen seen;
  auto head = stream_into(*client, {.url = server.url("/slow")}, seen);
  ASSERT_TRUE(head) << head.error().message;
  EXPECT_EQ(seen.heads, 1);
  EXPECT_EQ(seen.body, "aaaabbbbcccc");
  EXPECT_EQ(head->content_length, 12u);
  ASSERT_GE(seen.pieces.size(), 2u) << "a loaded machine may join two pieces, never all of them";
  EXPECT_GE(seen.piece_at.front() - seen.head_at, 100ms) << "the head waited for the body";
  EXPECT_GE(seen.piece_at.back() - seen.piece_at.front(), 250ms) << "pieces were held back and delivered together";

  Seen chunked;
  auto ch = stream_into(*client, {.url = server.url("/chunked")}, chunked);
  ASSERT_TRUE(ch) << ch.error().message;
  EXPECT_EQ(chunked.body, "xxyyzz");
  EXPECT_EQ(ch->header("Transfer-Encoding"), "chunked");
  // A chunked answer has no length to report.
  EXPECT_FALSE(ch->content_length);
}

// A 204 and an empty 200 must still call the head callback exactly once and the body callback
// never.
TEST_F(HttpTest, HeadOfAnEmptyAnswerIsDeliveredOnce) {
  server.on("DELETE", "/item", Resp{.status = 204});
  server.on("GET", "/empty", Resp{.status = 200});
  for (const auto& [method, path, status] : {std::tuple{"DELETE", "/item", 204}, std::tuple{"GET", "/empty", 200}}) {
    Seen seen;
    auto head = stream_into(*client, {.method = method, .url = server.url(path)}, seen);
    ASSERT_TRUE(head) << head.error().message;
    EXPECT_EQ(seen.heads, 1);
    EXPECT_EQ(seen.head.status, status);
    EXPECT_EQ(head->status, status);
    EXPECT_TRUE(seen.pieces.empty());
  }
}

// A status of 400 or more does not fail fetch; status_error turns a head into an Error only when
// the caller asks for one.
TEST_F(HttpTest, ErrorStatusesAreHandedBackAndWordedOnRequest) {
  server.on("GET", "/missing", Resp::json(404, R"({"message":"no release"})"));
  server.on("GET", "/broken", Resp::text(500, "oops"));
  server.on("GET", "/odd", Resp::text(599, ""));
  auto missing = client->fetch({.url = server.url("/missing")});
  ASSERT_TRUE(missing) << missing.error().message;
  EXPECT_EQ(missing->head.status, 404);
  EXPECT_EQ(missing->body, R"({"message":"no release"})");

  Error e = status_error(missing->head);
  EXPECT_EQ(e.kind, ErrorKind::Status);
  // 4xx is worded "client error" and 5xx "server error", with the reason phrase after the code in
  // the parentheses.
  EXPECT_EQ(e.message, "HTTP status client error (404 Not Found) for url (" + server.url("/missing") + ")");
  EXPECT_EQ(app_error_from_http(e), "Netzwerkfehler: " + e.message);

  auto broken = client->fetch({.url = server.url("/broken")});
  ASSERT_TRUE(broken);
  EXPECT_EQ(status_error(broken->head).message,
            "HTTP status server error (500 Internal Server Error) for url (" + server.url("/broken") + ")");
  auto odd = client->fetch({.url = server.url("/odd")});
  ASSERT_TRUE(odd);
  // 599 has no reason phrase, so only the number stands in the parentheses.
  EXPECT_EQ(status_error(odd->head).message, "HTTP status server error (599) for url (" + server.url("/odd") + ")");

  EXPECT_EQ(reason_phrase(416), "Range Not Satisfiable");
  EXPECT_EQ(reason_phrase(429), "Too Many Requests");
  EXPECT_EQ(reason_phrase(599), "");
}

// ---- time-outs ----------------------------------------------------------------------------------

TEST(HttpTimeout, ReadLimitEndsAWaitForTheHeadAndForABodyPiece) {
  // No test server provides this config, so the shared test CA is set by hand for the server built
  // further down.
  ClientConfig config = general_client_config();
  config.read_timeout = 300ms;
  config.ca_file = test::TestCa::shared()->ca_file();
  auto client = make_client(config);

  // Each wait must end before the 8 s the late piece takes (and the client's other limits, 15 s
  // and more); the room above the 300 ms limit is for a busy machine and a sanitizer's slow-down.
  const auto bound = 6000ms;

  test::SilentPort silent;  // the connection stands, no answer ever comes
  auto start = Clock::now();
  // The silent port is plain HTTP here, so the read limit is what ends the wait for the head.
  auto r = client->fetch({.url = silent.url("/x")});
  auto waited = Clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Timeout) << r.error().message;
  // The wait must last at least the 300 ms limit, with 10 ms allowed for clock rounding.
  EXPECT_GE(waited, 290ms);
  EXPECT_LT(waited, bound);
  // A time-out is worded for the user exactly like a failed connection.
  EXPECT_EQ(app_error_from_http(r.error()), kNoConnectionText);

  HttpsServer server;
  server.on("GET", "/stall", Resp{.body = "0123456789", .piece_size = 5, .piece_delay = 0ms});
  server.on("GET", "/stall-late", Resp{.body = "0123456789", .piece_size = 5, .piece_delay = 8000ms});
  Seen seen;
  start = Clock::now();
  // Two 5-byte pieces: the head comes at once and the first piece only after 8 s, so the read
  // limit stops the transfer in the middle.
  auto stalled = stream_into(*client, {.url = server.url("/stall-late")}, seen);
  waited = Clock::now() - start;
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().kind, ErrorKind::Timeout) << stalled.error().message;
  EXPECT_EQ(seen.heads, 1) << "the head came before the stall";
  EXPECT_LT(waited, bound);
}

TEST(HttpTimeout, ReadLimitCountsEachWaitNotTheWholeTransfer) {
  HttpsServer server;
  // Pauses of 250 ms against a limit of 2 s: a busy machine may hold a piece back by most of the
  // limit, and the whole transfer still takes longer than the limit.
  server.on("GET", "/drip", Resp{.body = std::string(12, 'd'), .piece_size = 1, .piece_delay = 250ms});
  // Twelve 1-byte pieces 250 ms apart take about 3 s in all, more than the 2 s limit, yet no
  // single wait comes near 2 s.
  ClientConfig config = server.client_config();
  config.read_timeout = 2000ms;
  auto client = make_client(config);
  auto r = client->fetch({.url = server.url("/drip")});  // 3 s in all, never 2 s without data
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->body, std::string(12, 'd'));
}

// The silent HTTPS port accepts the TCP connection but never answers the handshake, so only a
// connect limit that includes TLS can end the wait; the total limit is cleared so it cannot be
// what ends it.
TEST(HttpTimeout, ConnectLimitCoversTheTlsHandshake) {
  test::SilentPort silent;
  ClientConfig config = account_client_config();
  config.connect_timeout = 300ms;
  config.total_timeout.reset();
  auto client = make_client(config);
  auto start = Clock::now();
  auto r = client->fetch({.url = silent.url("/", /*https=*/true)});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Timeout) << r.error().message;
  EXPECT_LT(Clock::now() - start, 5000ms) << "ended by the 300 ms limit, not the 10 s one of the account client";
}

// The head comes after 700 ms: a 250 ms limit ends the request, and a request's own limit replaces
// the client's whole-request limit even when it is longer.
TEST(HttpTimeout, WholeRequestLimitAndTheRequestsOwnLimit) {
  HttpsServer server;
  server.on("GET", "/late", Resp{.body = "late", .head_delay = 700ms});
  struct Case {
    const char* name;
    std::optional<milliseconds> client_limit;
    std::optional<milliseconds> request_limit;
    bool times_out;
  };
  // Case 2 passes only because the request's 8000 ms limit replaces the client's 250 ms one.
  for (const auto& c : {Case{"client limit", 250ms, std::nullopt, true},
                        Case{"request limit replaces a shorter client limit", 250ms, 8000ms, false},
                        Case{"request limit without a client limit", std::nullopt, 250ms, true},
                        Case{"no limit", std::nullopt, std::nullopt, false}}) {
    SCOPED_TRACE(c.name);
    ClientConfig config = server.client_config(account_client_config());
    config.total_timeout = c.client_limit;
    auto client = make_client(config);
    auto r = client->fetch({.url = server.url("/late"), .timeout = c.request_limit});
    if (c.times_out) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, ErrorKind::Timeout) << r.error().message;
    } else {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(r->body, "late");
    }
  }
}

// ---- connection failures ---------------------------------------------------------------------

TEST(HttpConnect, RefusedPortAndRejectedCertificatesAreConnectFailures) {
  // This client uses the general config's own CA file unchanged and is only aimed at a refused
  // port.
  auto trusted = make_client(quick(general_client_config()));
  ClientConfig only_shared = general_client_config();
  only_shared.ca_file = test::TestCa::shared()->ca_file();
  auto shared_ca = make_client(quick(only_shared));
  ClientConfig system = general_client_config();
  // An empty ca_file leaves the system's trust store in use, and that store does not know the test
  // CAs.
  system.ca_file.clear();
  auto system_store = make_client(quick(system));

  // This server's certificate comes from a freshly created CA, which neither the shared-CA client
  // nor the system store trusts.
  HttpsServer foreign({.ca = test::TestCa::create()});  // a certificate from a CA nobody trusts
  foreign.on("GET", "/", Resp::text(200, "should not be read"));

  struct Case {
    const char* name;
    std::shared_ptr<Client> client;
    std::string url;
  };
  for (const auto& c : {Case{"refused port", trusted, test::refused_url("/x")},
                        Case{"second CA", shared_ca, foreign.url("/")},
                        Case{"system store", system_store, foreign.url("/")}}) {
    SCOPED_TRACE(c.name);
    auto r = c.client->fetch({.url = c.url});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::Connect) << r.error().message;
    // Connect messages start with the URL and end with libcurl's detail.
    EXPECT_TRUE(r.error().message.starts_with("error sending request for url (" + c.url + "): ")) << r.error().message;
    EXPECT_EQ(app_error_from_http(r.error()), kNoConnectionText);
  }
  // Each TLS failure happens before a request is sent, so the foreign server logs none.
  EXPECT_TRUE(foreign.requests().empty());
}

// ---- broken transfers ------------------------------------------------------------------------

TEST_F(HttpTest, BodyCutShortIsATransferFailure) {
  // The connection closes after 1000 body bytes, while the announced length or the chunked body
  // promises 5000.
  server.on("GET", "/cut", Resp{.body = std::string(5000, 'c'), .piece_size = 500, .cut_after = 1000});
  server.on("GET", "/cut-chunked", Resp{.body = std::string(5000, 'c'), .piece_size = 500, .chunked = true, .cut_after = 1000});
  for (const char* path : {"/cut", "/cut-chunked"}) {
    SCOPED_TRACE(path);
    Seen seen;
    auto r = stream_into(*client, {.url = server.url(path)}, seen);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::Transfer) << r.error().message;
    EXPECT_EQ(seen.heads, 1);
    // Exactly the bytes received before the cut reach the callback.
    EXPECT_EQ(seen.body.size(), 1000u);
    EXPECT_TRUE(r.error().message.starts_with("error reading response body for url (" + server.url(path) + "): "))
        << r.error().message;
    EXPECT_EQ(app_error_from_http(r.error()), "Netzwerkfehler: " + r.error().message);
  }
}

TEST(HttpTransfer, InvalidAnswersAreTransferFailures) {
  auto client = make_client(quick(general_client_config()));
  // Three broken replies: no status line, no bytes at all, and 3 body bytes where 10 were
  // announced.
  for (const char* reply : {"this is not http\r\n\r\n", "", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"}) {
    SCOPED_TRACE(reply);
    test::RawServer raw(reply);
    auto r = client->fetch({.url = raw.url("/")});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::Transfer) << r.error().message;
  }
}

// ---- redirects -------------------------------------------------------------------------------

class RedirectTest : public HttpTest {
 protected:
  // Each test starts with an empty server, so the route has to be registered before any hop is
  // requested.
  void SetUp() override {
    // /hop/N redirects to /hop/N-1; /hop/0 is the answer. Every hop carries its own header.
    server.on("GET", "/hop/*", [this](const Req& r) {
      // substr(5) skips "/hop/" and leaves the number.
      int n = std::stoi(r.path.substr(5));
      if (n == 0) return Resp::text(200, "arrived").with_header("X-Final", "yes");
      // Odd numbers answer 302 and even ones 301, so both codes appear along the chain.
      return Resp::redirect(n % 2 ? 302 : 301, server.url("/hop/" + std::to_string(n - 1))).with_header("X-Hop", std::to_string(n));
    });
  }
};

TEST_F(RedirectTest, UpToTenAreFollowedAndTheLastAnswerIsReported) {
  Seen seen;
  auto r = stream_into(*client, {.url = server.url("/hop/10")}, seen);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(seen.body, "arrived");
  // The head callback runs only for the final answer, never for the redirects on the way to it.
  EXPECT_EQ(seen.heads, 1);
  EXPECT_EQ(r->url, server.url("/hop/0"));
  EXPECT_EQ(r->header("X-Final"), "yes");
  EXPECT_FALSE(r->header("X-Hop")) << "headers of a redirect leaked into the final head";
  EXPECT_FALSE(r->header("Location"));
  // Ten redirects plus the final answer make 11 requests.
  EXPECT_EQ(server.requests().size(), 11u);
}

TEST_F(RedirectTest, TheEleventhIsAFailure) {
  Seen seen;
  auto r = stream_into(*client, {.url = server.url("/hop/11")}, seen);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Transfer) << r.error().message;
  EXPECT_TRUE(r.error().message.starts_with("error following redirect for url (")) << r.error().message;
  // A chain that fails delivers no head, and the request for /hop/0 is never made.
  EXPECT_EQ(seen.heads, 0);
  EXPECT_EQ(server.requests_to("GET", "/hop/0").size(), 0u);
}

TEST_F(RedirectTest, APlainHttpTargetIsRefused) {
  HttpsServer plain({.plain_http = true});
  plain.on("GET", "/", Resp::text(200, "plain"));
  server.on("GET", "/to-plain", Resp::redirect(302, plain.url("/")));
  auto r = client->fetch({.url = server.url("/to-plain")});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Transfer) << r.error().message;
  EXPECT_TRUE(r.error().message.starts_with("error following redirect for url (")) << r.error().message;
  // The redirect is refused before any request reaches the plain server.
  EXPECT_TRUE(plain.requests().empty());
}

TEST_F(RedirectTest, AHopThatCannotConnectIsAConnectFailure) {
  server.on("GET", "/to-nowhere", Resp::redirect(307, test::refused_url("/file")));
  auto r = client->fetch({.url = server.url("/to-nowhere")});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Connect) << r.error().message;
  // A refused hop after a redirect gets the same kind and text as a refused first address.
  EXPECT_EQ(app_error_from_http(r.error()), kNoConnectionText);
}

TEST_F(RedirectTest, TheBodyOfAFollowedRedirectStandsUnderTheReadLimit) {
  // libcurl drains the body of a redirect it follows. Data that keeps coming is activity; a
  // server that stops sending it must not hold the request (the general client has no overall
  // limit).
  const auto redirect_with_body = [&](milliseconds delay) {
    Resp r = Resp::redirect(302, server.url("/hop/0"));
    r.body = std::string(30, 'r');
    r.piece_size = 10;
    r.piece_delay = delay;
    return r;
  };
  // Pauses of 500 ms against a read limit of 2 s (room for a busy machine); the stalled one
  // pauses for 8 s.
  server.on("GET", "/drip-redirect", redirect_with_body(500ms));
  server.on("GET", "/stalled-redirect", redirect_with_body(8000ms));
  // The general config follows redirects, so the body of each redirect is drained under the 2 s
  // read limit.
  ClientConfig config = server.client_config(general_client_config());
  config.read_timeout = 2000ms;
  auto quick_read = make_client(config);

  // Three 10-byte pieces 500 ms apart take 1.5 s in all, and no single wait reaches the 2 s limit.
  auto dripping = quick_read->fetch({.url = server.url("/drip-redirect")});  // 1.5 s in all
  ASSERT_TRUE(dripping) << dripping.error().message;
  EXPECT_EQ(dripping->body, "arrived");

  const auto start = Clock::now();
  auto stalled = quick_read->fetch({.url = server.url("/stalled-redirect")});
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().kind, ErrorKind::Timeout) << stalled.error().message;
  EXPECT_EQ(app_error_from_http(stalled.error()), kNoConnectionText);
  // The 2 s read limit ends the stall, not the 8 s pause.
  EXPECT_LT(Clock::now() - start, 6000ms);
  // The stalled redirect never got as far as /hop/0, so only one request for it is logged.
  EXPECT_EQ(server.requests_to("GET", "/hop/0").size(), 1u) << "only the dripping redirect arrived";
}

TEST_F(RedirectTest, AClientWithoutRedirectsHandsBackTheRedirectAnswer) {
  // The account config sets max_redirects to 0, so the first answer is the final one.
  auto account = make_client(server.client_config(account_client_config()));
  Seen seen;
  auto r = stream_into(*account, {.url = server.url("/hop/3")}, seen);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->status, 302);
  EXPECT_EQ(r->header("Location"), server.url("/hop/2"));
  EXPECT_EQ(r->header("X-Hop"), "3");
  EXPECT_EQ(seen.heads, 1);
  // The 302's own body is delivered as the body of the answer.
  EXPECT_EQ(seen.body, "redirecting");
  EXPECT_EQ(server.requests().size(), 1u);
}

// ---- requests that cannot be built -----------------------------------------------------------

TEST_F(HttpTest, BadHeadersAndAddressesAreRefusedBeforeSending) {
  // Any request that did get through would be answered and logged, so the server log shows whether
  // one was sent.
  server.fallback([](const Req&) { return Resp::text(200, "reached"); });
  struct Case {
    const char* name;
    std::string url;
    std::vector<Header> headers;
    std::string method = "GET";
  };
  const std::string ok_url = server.url("/x");
  const std::vector<Case> cases = {
      {"CR LF in a value", ok_url, {{"apikey", "k\r\nX-Injected: 1"}}},
      {"LF in a value", ok_url, {{"Authorization", "Bearer a\nb"}}},
      {"CR in a value", ok_url, {{"X-A", "a\rb"}}},
      {"NUL in a value", ok_url, {{"X-A", std::string("a\0b", 3)}}},
      {"LF in a name", ok_url, {{"X-A\nX-B", "v"}}},
      {"colon in a name", ok_url, {{"X-A: b", "v"}}},
      {"empty name", ok_url, {{"", "v"}}},
      {"no scheme", "127.0.0.1/x", {}},
      {"not an address", "not a url", {}},
      {"empty address", "", {}},
      {"other scheme", "ftp://127.0.0.1/x", {}},
      {"line break in the address", ok_url + "\r\nX-Injected: 1", {}},
      {"bad method", ok_url, {}, "GET /evil HTTP/1.1\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool head_called = false;
    // The body callback is nullptr, since none of these requests may get as far as a body.
    auto r = client->stream({.method = c.method, .url = c.url, .headers = c.headers},
                            [&](const Head&) { return head_called = true; }, nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::Build) << r.error().message;
    EXPECT_TRUE(r.error().message.starts_with("builder error")) << r.error().message;
    EXPECT_FALSE(head_called);
    EXPECT_EQ(app_error_from_http(r.error()), "Netzwerkfehler: " + r.error().message);
  }
  // Waits up to 200 ms for a request that must not come, so a late stray request would still be
  // seen.
  server.wait_for_requests(1, 200ms);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpTest, MessagesNeverCarryHeaderValuesOrUrlPasswords) {
  // Error messages name the URL, so a password in its user part and the header values must both be
  // kept out of them.
  const std::string secret = "tf_publishable_SECRET_KEY_VALUE";
  server.on("GET", "/cut", Resp{.body = std::string(100, 'c'), .cut_after = 10});
  const std::vector<Header> headers = {{"apikey", secret}, {"Authorization", "Bearer " + secret}};
  std::vector<std::string> urls = {test::refused_url("/x"), server.url("/cut"),
                                   "https://user:" + secret + "@127.0.0.1:" + std::to_string(server.port()) + "/cut"};
  for (const auto& url : urls) {
    auto r = client->fetch({.url = url, .headers = headers});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message.find(secret), std::string::npos) << r.error().message;
  }
  // A value ending in a line break fails to build, and the builder's message must not echo the
  // value.
  auto bad = client->fetch({.url = server.url("/x"), .headers = {{"apikey", secret + "\n"}}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message.find(secret), std::string::npos) << bad.error().message;
}

// ---- stopping from the callbacks -------------------------------------------------------------

TEST_F(HttpTest, CallbacksStopTheTransfer) {
  // 64 MiB is large enough that a transfer that ran on would break the byte and time bounds
  // checked below.
  server.on("GET", "/big", Resp{.generated_size = 64 * 1024 * 1024});
  int pieces = 0;
  auto by_head = client->stream({.url = server.url("/big")}, [](const Head&) { return false; },
                                [&](std::span<const char>) { return ++pieces, true; });
  ASSERT_FALSE(by_head);
  EXPECT_EQ(by_head.error().kind, ErrorKind::Aborted) << by_head.error().message;
  // A head callback that returns false stops the transfer before any piece is delivered.
  EXPECT_EQ(pieces, 0);

  size_t received = 0;
  auto start = Clock::now();
  auto by_chunk = client->stream({.url = server.url("/big")}, nullptr, [&](std::span<const char> p) {
    received += p.size();
    // The count stops at the first piece that brings it to 100000 bytes or more.
    return received < 100000;
  });
  ASSERT_FALSE(by_chunk);
  EXPECT_EQ(by_chunk.error().kind, ErrorKind::Aborted) << by_chunk.error().message;
  // Less than 1 MiB received shows that the stop took effect at once, not after buffering.
  EXPECT_LT(received, 1u << 20);
  EXPECT_LT(Clock::now() - start, 2s);

  // An empty answer stops at its head too.
  server.on("GET", "/empty", Resp{.status = 204});
  // A head callback that returns false also aborts an answer that has no body.
  auto empty = client->stream({.url = server.url("/empty")}, [](const Head&) { return false; }, nullptr);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind, ErrorKind::Aborted);

  // A callback's exception reaches the caller, not libcurl.
  EXPECT_THROW((void)client->stream({.url = server.url("/big")}, nullptr,
                                    [](std::span<const char>) -> bool { throw std::runtime_error("disk gone"); }),
               std::runtime_error);

  // The client still works after an abort and a thrown exception.
  auto after = client->fetch({.url = server.url("/empty")});
  ASSERT_TRUE(after) << after.error().message;
}

// ---- streaming large bodies and many threads --------------------------------------------------

long peak_rss_kib() {
  // VmHWM in /proc/self/status is the process's peak resident size in kB on Linux; stol skips the
  // spaces after "VmHWM:" and stops at " kB", and 0 comes back when no such line is found.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return 0;
}

TEST_F(HttpTest, LargeBodyStreamsThroughWithoutBeingHeld) {
  // 192 MiB, three times the 64 MiB growth that is allowed below.
  constexpr uint64_t size = 192ull * 1024 * 1024;
  server.on("GET", "/large", Resp{.generated_size = size});
  long before = peak_rss_kib();
  uint64_t received = 0;
  size_t largest = 0;
  bool content_ok = true;
  auto r = client->stream({.url = server.url("/large")}, nullptr, [&](std::span<const char> piece) {
    // Only the first and last byte of each piece are checked against the pattern at their offset,
    // so a lost or repeated piece shifts them.
    if (piece.front() != test::pattern_byte(received) || piece.back() != test::pattern_byte(received + piece.size() - 1)) {
      content_ok = false;
    }
    received += piece.size();
    largest = std::max(largest, piece.size());
    return true;
  });
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->content_length, size);
  EXPECT_EQ(received, size);
  EXPECT_TRUE(content_ok);
  // No piece handed over is larger than 1 MiB.
  EXPECT_LE(largest, 1u << 20);
  if (const char* sanitizer = test::active_sanitizer())
    GTEST_SKIP() << "peak memory not measured under -fsanitize=" << sanitizer
                 << ": its shadow memory and its delayed reuse of freed blocks grow with the body";
  // 64 * 1024 KiB is 64 MiB, a third of the body, so growth beyond that means the body was kept in
  // memory.
  EXPECT_LT(peak_rss_kib() - before, 64 * 1024) << "peak memory grew with the body";
}

TEST_F(HttpTest, OneClientServesManyThreadsAtOnce) {
  // The path is "/n/" plus an id, and substr(3) returns the id as the body, so each answer can be
  // matched to its request.
  server.on("GET", "/n/*", [](const Req& r) { return Resp{.body = r.path.substr(3), .piece_delay = 20ms}; });
  // 40 requests of 8 threads wait for the server's threads and for the cores of a busy machine:
  // the client's own limits (15 s, 30 s), not the quick ones of the other tests.
  client = make_client(server.client_config());
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        std::string id = std::to_string(t) + "-" + std::to_string(i);
        auto r = client->fetch({.url = server.url("/n/" + id)});
        // Only an answer whose body is its own id counts, so answers crossed between threads would
        // show.
        if (r && r->head.status == 200 && r->body == id) ++good;
      }
    });
  }
  for (auto& th : threads) th.join();
  // 8 threads times 5 requests each.
  EXPECT_EQ(good.load(), 40);
}

// ---- client set-up ---------------------------------------------------------------------------

TEST(HttpClient, TheTwoConfigurations) {
  ClientConfig general = general_client_config();
  // The general client has a connect and a read limit, no whole-request limit, and follows up to
  // 10 redirects.
  EXPECT_EQ(general.connect_timeout, 15000ms);
  EXPECT_EQ(general.read_timeout, 30000ms);
  EXPECT_FALSE(general.total_timeout);
  EXPECT_EQ(general.max_redirects, 10);
  EXPECT_EQ(general.user_agent, "TolvaraForgeLauncher/0.2.0");

  // The account client has a whole-request limit instead of a read limit, and follows no
  // redirects.
  ClientConfig account = account_client_config();
  EXPECT_EQ(account.connect_timeout, 10000ms);
  EXPECT_FALSE(account.read_timeout);
  EXPECT_EQ(account.total_timeout, 30000ms);
  EXPECT_EQ(account.max_redirects, 0);
  EXPECT_EQ(account.user_agent, "TolvaraForgeLauncher/0.2.0");
}

TEST(HttpClient, UnusableSettingsFailToBuild) {
  struct Case {
    const char* name;
    ClientConfig config;
  };
  ClientConfig missing_ca = general_client_config();
  missing_ca.ca_file = "/nonexistent/ca.pem";
  ClientConfig not_a_ca = general_client_config();
  // The path names a readable file that holds no certificate.
  not_a_ca.ca_file = "/etc/hostname";
  ClientConfig bad_agent = general_client_config();
  bad_agent.user_agent = "Agent\r\nX-Injected: 1";
  for (const auto& c : {Case{"missing CA file", missing_ca}, Case{"no certificate in the file", not_a_ca},
                        Case{"line break in the user agent", bad_agent}}) {
    SCOPED_TRACE(c.name);
    auto client = Client::create(c.config);
    ASSERT_FALSE(client);
    // Each bad setting is refused when the client is created, before any request is made.
    EXPECT_EQ(client.error().kind, ErrorKind::Build);
    EXPECT_EQ(app_error_from_http(client.error()), "Netzwerkfehler: " + client.error().message);
  }
}

// ---- the test server's Range answers (other tests rely on them) ------------------------------

TEST_F(HttpTest, TestServerAnswersRangesCorrectly) {
  // 100 bytes of the test pattern, used in turn as the whole file, the expected parts and the
  // generated route.
  std::string body = test::pattern_bytes(0, 100);
  server.on("GET", "/file", Resp{.body = body, .ranges = true});
  server.on("GET", "/no-ranges", Resp{.body = body});
  server.on("GET", "/gen", Resp{.generated_size = 100, .piece_size = 7, .ranges = true});
  struct Case {
    std::string path;
    std::optional<std::string> range;
    int status;
    std::string body;
    std::optional<std::string> content_range;
  };
  const std::vector<Case> cases = {
      {"/file", std::nullopt, 200, body, std::nullopt},
      {"/file", "bytes=10-", 206, body.substr(10), "bytes 10-99/100"},
      {"/file", "bytes=10-19", 206, body.substr(10, 10), "bytes 10-19/100"},
      {"/file", "bytes=-5", 206, body.substr(95), "bytes 95-99/100"},
      {"/file", "bytes=99-", 206, body.substr(99), "bytes 99-99/100"},
      {"/file", "bytes=100-", 416, "", "bytes */100"},
      {"/file", "bytes=5000-", 416, "", "bytes */100"},
      {"/no-ranges", "bytes=10-", 200, body, std::nullopt},
      {"/gen", "bytes=30-", 206, body.substr(30), "bytes 30-99/100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + c.range.value_or("-"));
    Request request{.url = server.url(c.path)};
    if (c.range) request.headers.push_back({"Range", *c.range});
    auto r = client->fetch(request);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->head.status, c.status);
    EXPECT_EQ(r->body, c.body);
    // content_length is the size of the part that was sent, not the size of the whole file.
    EXPECT_EQ(r->head.content_length, c.body.size());
    EXPECT_EQ(r->head.header("Content-Range"), c.content_range);
  }
}

}  // namespace
}  // namespace forge::http
