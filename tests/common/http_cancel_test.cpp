/*
 * Checks that a request's cancelled predicate ends a fetch with ErrorKind::Aborted while no data
 * arrives. It tries a head held back for 20 s, a body whose one-byte pieces come 10 s apart after
 * the head, and an HTTPS port that never answers.
 */
#include <gtest/gtest.h>

#include "common/http.hpp"
#include "support/https_server.hpp"

namespace forge::test {
namespace {

using namespace std::chrono_literals;

// The cancel predicate is polled while nothing arrives: before the head and between pieces.
TEST(HttpCancel, StopsARequestThatReceivesNothing) {
  HttpsServer server;
  Resp late = Resp::text(200, "late");
  late.head_delay = 20s;
  server.on("GET", "/late", late);
  Resp slow = Resp::text(200, std::string(4, 'x'));
  slow.piece_size = 1;
  slow.piece_delay = 10s;
  server.on("GET", "/slow", slow);
  SilentPort silent;
  auto client = http::Client::create(server.client_config()).value();

  // The three addresses cover waiting for the head, waiting between body pieces, and waiting
  // inside the TLS handshake.
  for (const std::string& url : {server.url("/late"), server.url("/slow"), silent.url("/", true)}) {
    SCOPED_TRACE(url);
    const auto start = std::chrono::steady_clock::now();
    http::Request request;
    request.url = url;
    // The predicate turns true 300 ms after the start, which is far below each server's delay.
    request.cancelled = [&] { return std::chrono::steady_clock::now() - start > 300ms; };
    auto result = client->fetch(request);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, http::ErrorKind::Aborted) << result.error().message;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 6000ms);  // well before any piece
  }
}

}  // namespace
}  // namespace forge::test
