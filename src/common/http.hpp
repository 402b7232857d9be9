// HTTP over libcurl: the core's two clients (general and account) and the requests they make.
//
// A `Client` is a shared, thread-safe handle; every request runs on the calling thread. Bodies can
// be streamed piece by piece through a callback that may stop the transfer. The status is never
// judged here: callers decide what an answer status means.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace forge::http {

using std::chrono::milliseconds;

enum class ErrorKind {
  Build,     // the request cannot be built: bad address, a header value with CR/LF, client setup
  Connect,   // name lookup, TCP connection, TLS handshake (a rejected certificate included), proxy
  Timeout,   // connect, per-read or whole-request limit ran out
  Transfer,  // the connection broke after it was established, an invalid answer, too many redirects
  Aborted,   // a callback asked to stop
  Status,    // an answer status the caller refuses (see status_error)
  Decode,    // the body is not what the caller expected (the caller words the message)
};

struct Error {
  ErrorKind kind = ErrorKind::Transfer;
  std::string message;  // the client's display text of the failure
};

struct ClientConfig {
  std::optional<milliseconds> connect_timeout{15000};  // none: no connect limit of the client's own
  std::optional<milliseconds> read_timeout;   // longest wait for the head and for each body piece
  std::optional<milliseconds> total_timeout;  // whole request, connection to end of body
  int max_redirects = 0;                      // 0: redirects are not followed (the 3xx is the answer)
  std::string user_agent;
  std::string ca_file;  // empty: the system store; else only this CA file is trusted
};

// The general client: 15 s connect, 30 s per read, no overall limit, up to 10 redirects (https only).
ClientConfig general_client_config();
// The account client: 10 s connect, 30 s per request, no redirects.
ClientConfig account_client_config();

struct Header {
  std::string name;
  std::string value;  // raw bytes as received
};

struct Head {
  uint16_t status = 0;
  std::vector<Header> headers;          // of the final answer (after redirects)
  std::optional<uint64_t> content_length;
  std::string url;                       // address of the final answer
  // First header of that name (case-insensitive), raw bytes.
  std::optional<std::string> header(std::string_view name) const;
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  std::optional<std::string> body;
  std::optional<milliseconds> timeout;  // replaces the client's whole-request limit for this request
  // Polled while the request runs, also while no data arrives (about once a second at the
  // least); returning true stops it (ErrorKind::Aborted). Empty: never cancelled.
  std::function<bool()> cancelled;
};

struct Response {
  Head head;
  std::string body;
};

// Called once the head of the final answer is in; return false to stop (ErrorKind::Aborted).
using HeadCallback = std::function<bool(const Head&)>;
// Called for each piece of the body as it arrives; return false to stop (ErrorKind::Aborted).
using ChunkCallback = std::function<bool(std::span<const char>)>;

class Client {
 public:
  static std::expected<std::shared_ptr<Client>, Error> create(ClientConfig config);

  // Streams one request. Succeeds with the head once the body has ended.
  std::expected<Head, Error> stream(const Request& request, const HeadCallback& on_head,
                                    const ChunkCallback& on_chunk) const;
  // The whole answer in memory, whatever its status.
  std::expected<Response, Error> fetch(const Request& request) const;

  const ClientConfig& config() const { return config_; }

 private:
  explicit Client(ClientConfig config) : config_(std::move(config)) {}
  ClientConfig config_;
};

// The error for an answer status a caller refuses, e.g. "HTTP status client error (404 Not Found)
// for url (https://...)".
Error status_error(const Head& head);
// "Not Found" for 404 and so on; empty for unknown codes.
std::string_view reason_phrase(uint16_t status);

}  // namespace forge::http
