// A scriptable HTTPS (or plain HTTP) server on 127.0.0.1 for tests, with a throwaway CA.
//
//   forge::test::HttpsServer server;                        // HTTPS, random port, started at once
//   server.on("POST", "/auth/v1/token", [](const forge::test::Req& r) {
//     return forge::test::Resp::json(200, R"({"access_token":"a"})");
//   });
//   server.on("GET", "/games.json", forge::test::Resp::json(200, "[]"));   // a fixed answer
//   auto client = forge::http::Client::create(server.client_config()).value();
//   client->fetch({.url = server.url("/games.json")});
//   EXPECT_EQ(server.requests_to("POST", "/auth/v1/token").size(), 1u);
//
// Routes match the method and the path (without the query) exactly; a path ending in "*" matches
// every path with that prefix (the longest prefix wins, an exact route before any prefix). HEAD
// requests use the GET route. Anything unmatched goes to the fallback (default: 404 "not found").
// Every request is recorded before its handler runs. All members are safe from any thread;
// handlers run on the server's threads and may be called concurrently.
//
// Answers (`Resp`) can pause before the head, send the body in delayed pieces, use chunked
// transfer coding, cut the connection after some body bytes, and serve "Range: bytes=N-"
// correctly. The server's own Range handling is switched off: without `ranges` the Range header
// is ignored and the answer goes out as scripted (e.g. 200 with the full body).
// Two quirks remain from the underlying library: a Range header it cannot parse is answered with
// 416 before any handler runs (and such a request is not recorded), and a request header with an
// empty value is not recorded.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/http.hpp"

namespace httplib {
class Server;
}

namespace forge::test {

using std::chrono::milliseconds;

// A throwaway certificate authority with one server certificate for IP 127.0.0.1 and DNS
// localhost, as PEM files in a temporary folder that is removed with the object.
class TestCa {
 public:
  // The CA shared by every server of this test process (made on first use).
  static std::shared_ptr<const TestCa> shared();
  // A new, unrelated CA (e.g. to present a certificate the client must reject).
  static std::shared_ptr<const TestCa> create();

  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  const std::string& ca_file() const { return ca_file_; }      // the CA certificate to trust
  const std::string& cert_file() const { return cert_file_; }  // the server certificate
  const std::string& key_file() const { return key_file_; }    // the server's private key

 private:
  TestCa() = default;
  std::string dir_, ca_file_, cert_file_, key_file_;
};

// One request as the server received it.
struct Req {
  std::string method;
  std::string path;   // as sent, without the query, not percent-decoded
  std::string query;  // the raw text after "?", empty when there is none
  std::vector<http::Header> headers;                       // in name order; the names as sent
  std::vector<std::pair<std::string, std::string>> params;  // the query, decoded
  std::string body;

  // First header of that name (case-insensitive).
  std::optional<std::string> header(std::string_view name) const;
  // First query parameter of that name, decoded.
  std::optional<std::string> param(std::string_view name) const;
};

// A scripted answer. An aggregate: `Resp{.status = 500}` works, as do the helpers below.
struct Resp {
  int status = 200;
  // Extra headers. Content-Type defaults to application/octet-stream; Content-Length and
  // Transfer-Encoding are always the server's own and are not taken from here.
  std::vector<http::Header> headers;
  std::string body;
  // When set, the body is this many bytes of `pattern_byte` (made as it is sent, never held).
  std::optional<uint64_t> generated_size;

  milliseconds head_delay{0};   // pause before the head goes out
  size_t piece_size = 0;        // body in pieces of this size (0: one piece)
  milliseconds piece_delay{0};  // pause before each piece, the first one included
  bool chunked = false;         // Transfer-Encoding: chunked instead of Content-Length
  // Close the connection after this many body bytes; the head still announces the whole body
  // (Content-Length), or the chunked body just stops without its last chunk.
  std::optional<uint64_t> cut_after;
  // Honour "Range: bytes=N-" / "bytes=N-M" / "bytes=-N" for a 200 answer: 206 with Content-Range
  // and the slice, or 416 with "Content-Range: bytes */size" when N is at or past the end.
  bool ranges = false;

  static Resp text(int status, std::string body, std::string content_type = "text/plain");
  static Resp json(int status, std::string body);
  static Resp redirect(int status, std::string location);
  // Adds a header (chainable on a temporary).
  Resp&& with_header(std::string name, std::string value) &&;
  Resp& with_header(std::string name, std::string value) &;
};

// Byte `offset` of a generated body.
char pattern_byte(uint64_t offset);
// Bytes [offset, offset + length) of a generated body.
std::string pattern_bytes(uint64_t offset, size_t length);

using Handler = std::function<Resp(const Req&)>;

struct ServerOptions {
  bool plain_http = false;            // http:// instead of https://
  std::shared_ptr<const TestCa> ca;  // certificate to present; null: TestCa::shared()
};

class HttpsServer {
 public:
  // Binds 127.0.0.1 on a free port and starts serving; throws when that fails.
  explicit HttpsServer(ServerOptions options = {});
  // Stops: pauses in progress end at once and their connections are closed.
  ~HttpsServer();
  // The same, earlier: once it returns no handler runs any more, so a fixture whose handlers read
  // its own members calls it before those are destroyed. Further calls do nothing.
  void stop();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  // Routes (replacing an earlier route of the same method and path).
  void on(std::string method, std::string path, Handler handler);
  void on(std::string method, std::string path, Resp answer);
  void fallback(Handler handler);

  int port() const { return port_; }
  std::string base_url() const;              // "https://127.0.0.1:PORT" (no trailing slash)
  std::string url(std::string_view path) const;  // base_url() + path
  // The CA file that verifies this server (empty in plain HTTP mode).
  std::string ca_file() const;
  // `base` with `ca_file` set to this server's CA, so that only it is trusted.
  http::ClientConfig client_config(http::ClientConfig base = http::general_client_config()) const;

  std::vector<Req> requests() const;
  std::vector<Req> requests_to(std::string_view method, std::string_view path) const;
  void clear_requests();
  // Waits until `count` requests have been recorded in all; false when the time runs out.
  bool wait_for_requests(size_t count, milliseconds timeout = std::chrono::seconds(5)) const;

 private:
  struct Route {
    std::string method, path;
    Handler handler;
  };
  void serve(const void* request, void* response);
  Resp answer_for(const Req& req);
  bool pause(milliseconds d);

  ServerOptions options_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  bool stopping_ = false;
  std::vector<Route> routes_;
  Handler fallback_;
  std::vector<Req> requests_;
};

// A port on 127.0.0.1 that accepts TCP connections (through the kernel's backlog) but never
// answers: a request to it waits for its head forever. With https:// the TLS handshake never ends.
class SilentPort {
 public:
  SilentPort();
  ~SilentPort();
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;
  int port() const { return port_; }
  std::string url(std::string_view path = "/", bool https = false) const;

 private:
  int fd_ = -1;
  int port_ = 0;
};

// An address on 127.0.0.1 where nothing listens (connection refused). Its port stays reserved for
// the life of the test process, so no other server can take it.
std::string refused_url(std::string_view path = "/", bool https = true);

// A plain TCP server on 127.0.0.1 that answers every connection with fixed bytes, for answers no
// HTTP server library would send: it reads the request's head, writes `reply`, closes.
class RawServer {
 public:
  explicit RawServer(std::string reply);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;
  int port() const { return port_; }
  std::string url(std::string_view path = "/") const;

 private:
  std::string reply_;
  int fd_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace forge::test
