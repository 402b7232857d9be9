/*
 * Runs loopback servers for network tests. HttpsServer wraps the HTTP library server, using TLS
 * with a generated CA unless plain HTTP is asked for. Each request goes into serve, which converts
 * and records it, picks a handler in answer_for, waits out head_delay, copies headers, applies a
 * byte range, and then either sets the body at once or streams it through `send`. stopping_,
 * guarded by mutex_, is set by stop and ends every pause so that workers return before the join.
 * SilentPort accepts nothing, refused_url names a bound port that has no listener, and RawServer
 * writes one fixed reply to each connection.
 */
#include "support/https_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace forge::test {

namespace {

bool iequals(std::string_view a, std::string_view b) {
  // The chars are cast to unsigned char before tolower, because passing a negative value to
  // tolower is undefined.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Writes to a peer that has gone away must fail, not end the test process.
void ignore_sigpipe() {
  static std::once_flag once;
  // The handler is process-wide and installed once, however many servers are built.
  std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

// ---- throwaway certificates ----------------------------------------------------------------

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* x) const { X509_free(x); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

KeyPtr new_key() {
  // Each call makes a fresh P-256 key, so certificates differ from run to run.
  KeyPtr key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key generation failed");
  return key;
}

void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Passing both issuer and subject lets the key identifier extensions be computed from the two
  // certificates' keys.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "extension");
  // X509_add_ext adds a copy, so the original is freed here.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

CertPtr new_cert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key) {
  CertPtr cert(X509_new());
  check(cert != nullptr, "X509_new");
  // Version value 2 means X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  BIGNUM* serial = BN_new();
  // 63 random bits give a non-negative serial below 2^63.
  BN_rand(serial, 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
  BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert.get()));
  BN_free(serial);
  // Validity runs from one hour in the past to seven days ahead, so a certificate made just now is
  // already valid.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Tolvara Forge tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  // A null issuer makes a self-signed CA, which names itself as issuer; issuer_key must then be
  // its own key.
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  if (!issuer) {
    add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_ext(cert.get(), signer, NID_subject_key_identifier, "hash");
  } else {
    add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    add_ext(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    add_ext(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    add_ext(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    add_ext(cert.get(), signer, NID_subject_key_identifier, "hash");
    add_ext(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  }
  check(X509_sign(cert.get(), issuer_key, EVP_sha256()) > 0, "signing failed");
  return cert;
}

void write_cert(const std::string& path, X509* cert) {
  BIO* bio = BIO_new_file(path.c_str(), "w");
  check(bio != nullptr, "cannot write a certificate file");
  bool ok = PEM_write_bio_X509(bio, cert) == 1;
  BIO_free(bio);
  // The BIO is freed before the check, so a failed write does not leak it.
  check(ok, "cannot write a certificate file");
}

void write_key(const std::string& path, EVP_PKEY* key) {
  BIO* bio = BIO_new_file(path.c_str(), "w");
  check(bio != nullptr, "cannot write a key file");
  // Written without a cipher or password, so the server can load it without a passphrase.
  bool ok = PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  BIO_free(bio);
  check(ok, "cannot write a key file");
}

// ---- answers -------------------------------------------------------------------------------

struct Slice {
  const Resp* resp;
  uint64_t begin = 0;
  uint64_t end = 0;
  std::string bytes(uint64_t from, size_t n) const {
    // Generated bodies are computed from the absolute offset, so a range reads the same bytes as
    // the full body.
    if (resp->generated_size) return pattern_bytes(from, n);
    return resp->body.substr(static_cast<size_t>(from), n);
  }
};

// "bytes=N-", "bytes=N-M" or "bytes=-N" against a body of `size` bytes.
struct RangeAsk {
  bool satisfiable = false;
  uint64_t begin = 0, end = 0;
};
// Gives a half-open [begin, end). For a size of 10, "bytes=-3" gives 7..10, "bytes=2-4" gives
// 2..5, "bytes=2-99" gives 2..10, and "bytes=12-" is unsatisfiable. Multiple ranges, junk or a
// missing dash give nullopt, which serve treats as no Range header.
std::optional<RangeAsk> parse_range(std::string_view value, uint64_t size) {
  if (!value.starts_with("bytes=")) return std::nullopt;
  value.remove_prefix(6);
  if (value.find(',') != std::string_view::npos) return std::nullopt;
  auto dash = value.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto number = [](std::string_view s) -> std::optional<uint64_t> {
    if (s.empty()) return std::nullopt;
    uint64_t n = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    return n;
  };
  auto first = value.substr(0, dash);
  auto last = value.substr(dash + 1);
  RangeAsk ask;
  if (first.empty()) {
    auto n = number(last);
    if (!n) return std::nullopt;
    // A zero-length suffix, or any suffix against an empty body, is marked unsatisfiable.
    ask.satisfiable = *n > 0 && size > 0;
    ask.begin = size - std::min(*n, size);
    ask.end = size;
    return ask;
  }
  auto b = number(first);
  if (!b) return std::nullopt;
  std::optional<uint64_t> e;
  if (!last.empty()) {
    e = number(last);
    // An end before the start makes the header malformed rather than unsatisfiable.
    if (!e || *e < *b) return std::nullopt;
  }
  ask.satisfiable = *b < size;
  ask.begin = *b;
  // The inclusive end becomes exclusive and is clamped to the body size.
  ask.end = e ? std::min(*e + 1, size) : size;
  return ask;
}

}  // namespace

// ---- TestCa ----------------------------------------------------------------------------------

std::shared_ptr<const TestCa> TestCa::create() {
  std::shared_ptr<TestCa> ca(new TestCa());
  std::string pattern = (std::filesystem::temp_directory_path() / "forge-ca-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, so pattern becomes the new directory's path.
  check(mkdtemp(pattern.data()) != nullptr, "mkdtemp failed");
  ca->dir_ = pattern;
  ca->ca_file_ = pattern + "/ca.pem";
  ca->cert_file_ = pattern + "/server.pem";
  ca->key_file_ = pattern + "/server.key";

  KeyPtr ca_key = new_key();
  CertPtr ca_cert = new_cert(ca_key.get(), "Tolvara Forge Test CA", nullptr, ca_key.get());
  KeyPtr server_key = new_key();
  // Signed with the CA key, so a client trusts it through ca_file alone.
  CertPtr server_cert = new_cert(server_key.get(), "127.0.0.1", ca_cert.get(), ca_key.get());
  write_cert(ca->ca_file_, ca_cert.get());
  write_cert(ca->cert_file_, server_cert.get());
  write_key(ca->key_file_, server_key.get());
  return ca;
}

std::shared_ptr<const TestCa> TestCa::shared() {
  static std::mutex mutex;
  static std::shared_ptr<const TestCa> ca;
  std::lock_guard lock(mutex);
  // Made on the first call, then shared by every server that brings no CA of its own.
  if (!ca) ca = create();
  return ca;
}

TestCa::~TestCa() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

// ---- Req / Resp ------------------------------------------------------------------------------

std::optional<std::string> Req::header(std::string_view name) const {
  // The first header whose name matches, ignoring case, wins; param names are compared exactly.
  for (const auto& h : headers)
    if (iequals(h.name, name)) return h.value;
  return std::nullopt;
}

std::optional<std::string> Req::param(std::string_view name) const {
  for (const auto& [k, v] : params)
    if (k == name) return v;
  return std::nullopt;
}

Resp Resp::text(int status, std::string body, std::string content_type) {
  Resp r;
  r.status = status;
  r.body = std::move(body);
  r.headers.push_back({"Content-Type", std::move(content_type)});
  return r;
}

Resp Resp::json(int status, std::string body) { return text(status, std::move(body), "application/json"); }

Resp Resp::redirect(int status, std::string location) {
  Resp r;
  r.status = status;
  r.headers.push_back({"Location", std::move(location)});
  r.body = "redirecting";
  return r;
}

// Lets a temporary be built in one expression and moved, for example Resp::json(200,
// "{}").with_header("X", "1").
Resp&& Resp::with_header(std::string name, std::string value) && {
  headers.push_back({std::move(name), std::move(value)});
  return std::move(*this);
}

Resp& Resp::with_header(std::string name, std::string value) & {
  headers.push_back({std::move(name), std::move(value)});
  return *this;
}

// For example, offset 0 gives 'a' and offset 27 gives (27 % 251) % 26 = 1, which is 'b'.
char pattern_byte(uint64_t offset) {
  // Period 251 (prime), so a shifted slice never matches by accident at power-of-two offsets.
  return static_cast<char>('a' + static_cast<char>((offset % 251) % 26));
}

std::string pattern_bytes(uint64_t offset, size_t length) {
  std::string out(length, '\0');
  for (size_t i = 0; i < length; ++i) out[i] = pattern_byte(offset + i);
  return out;
}

// ---- HttpsServer -----------------------------------------------------------------------------

HttpsServer::HttpsServer(ServerOptions options) : options_(std::move(options)) {
  ignore_sigpipe();
  if (options_.plain_http) {
    server_ = std::make_unique<httplib::Server>();
  } else {
    if (!options_.ca) options_.ca = TestCa::shared();
    // Loads the shared or given CA's server certificate and key, which TestCa wrote as PEM files.
    server_ = std::make_unique<httplib::SSLServer>(options_.ca->cert_file().c_str(), options_.ca->key_file().c_str());
  }
  if (!server_->is_valid()) throw std::runtime_error("test server: cannot set up TLS");
  // Enough threads for the pauses and parallel requests of a test.
  server_->new_task_queue = [] { return new httplib::ThreadPool(32); };

  // Every method goes to serve; routing happens in answer_for, not in the library.
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { serve(&req, &res); };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Patch(".*", handler);
  server_->Delete(".*", handler);
  server_->Options(".*", handler);

  // Binding to any port lets the system pick a free one, which base_url then reports.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test server: cannot bind 127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only works once the accept loop runs.
  while (!server_->is_running()) std::this_thread::sleep_for(milliseconds(1));
}

HttpsServer::~HttpsServer() { stop(); }

void HttpsServer::stop() {
  {
    std::lock_guard lock(mutex_);
    // stopping_ is set under the lock and broadcast, so paused handlers return before
    // server_->stop waits on its workers.
    stopping_ = true;
  }
  cv_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();  // the accept loop ends after its workers
}

void HttpsServer::on(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(mutex_);
  for (auto& r : routes_) {
    // A route with the same method and path has its handler replaced rather than duplicated.
    if (r.method == method && r.path == path) {
      r.handler = std::move(handler);
      return;
    }
  }
  routes_.push_back({std::move(method), std::move(path), std::move(handler)});
}

void HttpsServer::on(std::string method, std::string path, Resp answer) {
  // The answer lives in the lambda and is returned by copy on each request.
  on(std::move(method), std::move(path), [answer = std::move(answer)](const Req&) { return answer; });
}

void HttpsServer::fallback(Handler handler) {
  std::lock_guard lock(mutex_);
  fallback_ = std::move(handler);
}

std::string HttpsServer::base_url() const {
  return std::string(options_.plain_http ? "http" : "https") + "://127.0.0.1:" + std::to_string(port_);
}

std::string HttpsServer::url(std::string_view path) const { return base_url() + std::string(path); }

// Empty for plain HTTP servers, which get no CA.
std::string HttpsServer::ca_file() const { return options_.ca ? options_.ca->ca_file() : std::string(); }

http::ClientConfig HttpsServer::client_config(http::ClientConfig base) const {
  base.ca_file = ca_file();
  return base;
}

std::vector<Req> HttpsServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<Req> HttpsServer::requests_to(std::string_view method, std::string_view path) const {
  std::lock_guard lock(mutex_);
  std::vector<Req> out;
  for (const auto& r : requests_)
    if (r.method == method && r.path == path) out.push_back(r);
  return out;
}

void HttpsServer::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

bool HttpsServer::wait_for_requests(size_t count, milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Counts every request recorded since the last clear_requests.
  return cv_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

bool HttpsServer::pause(milliseconds d) {
  // A zero or negative delay returns at once without taking the lock.
  if (d.count() <= 0) return true;
  std::unique_lock lock(mutex_);
  // Returns false when stop is called during the pause; serve and send take that as the end of the
  // response.
  return !cv_.wait_for(lock, d, [&] { return stopping_; });
}

Resp HttpsServer::answer_for(const Req& req) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    auto find = [&](std::string_view method) -> const Route* {
      const Route* best = nullptr;
      for (const auto& r : routes_) {
        if (r.method != method) continue;
        if (r.path == req.path) return &r;
        if (!r.path.empty() && r.path.back() == '*') {
          std::string_view prefix(r.path.data(), r.path.size() - 1);
          if (std::string_view(req.path).starts_with(prefix) && (!best || best->path.size() < r.path.size())) best = &r;
        }
      }
      return best;
    };
    const Route* route = find(req.method);
    // A HEAD request with no HEAD route uses the GET route.
    if (!route && req.method == "HEAD") route = find("GET");
    // The handler is copied out so it runs without holding mutex_; a handler that calls on() or
    // pause would otherwise deadlock.
    if (route) handler = route->handler;
    else handler = fallback_;
  }
  if (!handler) return Resp::text(404, "not found");
  // Exceptions become a 500 so a throwing handler does not escape into the library's worker.
  try {
    return handler(req);
  } catch (const std::exception& e) {
    return Resp::text(500, std::string("test handler threw: ") + e.what());
  } catch (...) {
    return Resp::text(500, "test handler threw");
  }
}

void HttpsServer::serve(const void* request, void* response) {
  const auto& hreq = *static_cast<const httplib::Request*>(request);
  auto& res = *static_cast<httplib::Response*>(response);
  // The library would cut the body down to any requested range by itself (and badly, see the
  // header); the request object is not const underneath, and from here on ranges are ours.
  const_cast<httplib::Request&>(hreq).ranges.clear();

  Req req;
  req.method = hreq.method;
  std::string_view target = hreq.target;
  // The target is split at the first '?', and the query keeps its raw text.
  auto q = target.find('?');
  req.path = std::string(target.substr(0, q));
  if (q != std::string_view::npos) req.query = std::string(target.substr(q + 1));
  for (const auto& [name, value] : hreq.headers) {
    // These are connection details that the library stores among the headers; skipping them leaves
    // only what the client sent.
    if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
    req.headers.push_back({name, value});
  }
  for (const auto& [name, value] : hreq.params) req.params.emplace_back(name, value);
  req.body = hreq.body;
  {
    std::lock_guard lock(mutex_);
    // Recorded before the handler runs, so wait_for_requests sees requests still held in a pause.
    requests_.push_back(req);
  }
  cv_.notify_all();

  // Shared so that the content provider lambdas, which run after serve returns, keep the answer
  // alive.
  auto answer = std::make_shared<Resp>(answer_for(req));
  // A stop during head_delay ends the request with a bare 503.
  if (!pause(answer->head_delay)) {
    res.status = 503;
    return;
  }

  uint64_t size = answer->generated_size ? *answer->generated_size : answer->body.size();
  Slice slice{answer.get(), 0, size};
  res.status = answer->status;
  std::string content_type = "application/octet-stream";
  for (const auto& h : answer->headers) {
    if (iequals(h.name, "Content-Type")) {
      content_type = h.value;
    } else if (!iequals(h.name, "Content-Length") && !iequals(h.name, "Transfer-Encoding")) {
      res.headers.emplace(h.name, h.value);
    }
  }
  // Ranges apply only when the answer enables them and its status is 200; a malformed Range header
  // falls through to the full body with 200.
  if (answer->ranges && answer->status == 200) {
    if (auto value = req.header("Range")) {
      if (auto ask = parse_range(*value, size)) {
        if (!ask->satisfiable) {
          res.status = 416;
          res.set_header("Content-Range", "bytes */" + std::to_string(size));
          res.set_content("", content_type);
          return;
        }
        res.status = 206;
        slice.begin = ask->begin;
        slice.end = ask->end;
        res.set_header("Content-Range", "bytes " + std::to_string(ask->begin) + "-" + std::to_string(ask->end - 1) + "/" +
                                            std::to_string(size));
      }
    }
  }

  uint64_t length = slice.end - slice.begin;
  bool simple = !answer->generated_size && answer->piece_size == 0 && answer->piece_delay.count() == 0 &&
                !answer->chunked && !answer->cut_after;
  // Sends the whole slice at once when no shaping is set, and also for an empty body that is not
  // chunked.
  if (simple || (length == 0 && !answer->chunked)) {
    res.set_content(slice.bytes(slice.begin, static_cast<size_t>(length)), content_type);
    return;
  }

  // Sends the slice piece by piece; false ends the connection (a cut or the server stopping).
  auto send = [this, answer, slice](const std::function<bool(const char*, size_t)>& write) {
    uint64_t limit = slice.end - slice.begin;
    // A cut_after shorter than the slice stops there and returns false. For example, with a length
    // of 1000 and cut_after 300, 300 bytes are sent and then the connection drops.
    bool cut = answer->cut_after && *answer->cut_after < limit;
    if (cut) limit = *answer->cut_after;
    // The default piece is 64 KiB for generated bodies; a stored body goes out in one write.
    size_t piece = answer->piece_size ? answer->piece_size : (answer->generated_size ? 64 * 1024 : static_cast<size_t>(limit));
    uint64_t sent = 0;
    while (sent < limit) {
      if (!pause(answer->piece_delay)) return false;
      size_t n = static_cast<size_t>(std::min<uint64_t>(piece, limit - sent));
      std::string bytes = slice.bytes(slice.begin + sent, n);
      if (!write(bytes.data(), bytes.size())) return false;
      sent += n;
    }
    return !cut;
  };
  if (answer->chunked) {
    res.set_chunked_content_provider(content_type, [send](size_t, httplib::DataSink& sink) {
      // done() runs only after every byte is sent; a failed send leaves the chunked stream
      // unterminated.
      if (!send(sink.write)) return false;
      sink.done();
      return true;
    });
  } else {
    // The length is declared up front, so a cut leaves the body shorter than Content-Length.
    res.set_content_provider(static_cast<size_t>(length), content_type,
                             [send](size_t, size_t, httplib::DataSink& sink) { return send(sink.write); });
  }
}

// ---- SilentPort, refused_url, RawServer ------------------------------------------------------

namespace {

int bind_loopback(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname then reads back the port it picked.
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    throw std::runtime_error("bind 127.0.0.1 failed");
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

std::string loopback_url(bool https, int port, std::string_view path) {
  return std::string(https ? "https" : "http") + "://127.0.0.1:" + std::to_string(port) + std::string(path);
}

}  // namespace

SilentPort::SilentPort() {
  fd_ = bind_loopback(port_);
  // Listens but never accepts: connections complete in the backlog, yet nothing is ever read or
  // answered.
  if (::listen(fd_, 64) != 0) {
    ::close(fd_);
    throw std::runtime_error("listen failed");
  }
}

SilentPort::~SilentPort() { ::close(fd_); }

std::string SilentPort::url(std::string_view path, bool https) const { return loopback_url(https, port_, path); }

std::string refused_url(std::string_view path, bool https) {
  // Bound but never listened on, and kept so for the whole test process: connections are refused,
  // and no server started meanwhile (by this process or a parallel one) can be given the port.
  static const int port = [] {
    int p = 0;
    (void)bind_loopback(p);
    return p;
  }();
  return loopback_url(https, port, path);
}

RawServer::RawServer(std::string reply) : reply_(std::move(reply)) {
  ignore_sigpipe();
  fd_ = bind_loopback(port_);
  // The wake pipe is what lets the destructor end the accept thread.
  if (::listen(fd_, 16) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
    ::close(fd_);
    throw std::runtime_error("raw server setup failed");
  }
  thread_ = std::thread([this] {
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      // A failed poll, such as one interrupted by a signal, is simply retried.
      if (::poll(fds, 2, -1) < 0) continue;
      // Any event on the wake pipe ends the loop before another accept.
      if (fds[1].revents) return;
      int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) continue;
      std::string head;
      char buf[4096];
      // Reads until the end of the headers, 64 KiB, two quiet seconds or a close. The request is
      // ignored, and every connection gets the same reply.
      while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        pollfd p{conn, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) break;
        ssize_t n = ::recv(conn, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<size_t>(n));
      }
      size_t off = 0;
      while (off < reply_.size()) {
        // MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE, so the send just fails.
        ssize_t n = ::send(conn, reply_.data() + off, reply_.size() - off, MSG_NOSIGNAL);
        if (n <= 0) break;
        off += static_cast<size_t>(n);
      }
      ::shutdown(conn, SHUT_WR);
      ::close(conn);
    }
  });
}

RawServer::~RawServer() {
  char c = 0;
  (void)!::write(wake_[1], &c, 1);
  if (thread_.joinable()) thread_.join();
  ::close(fd_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

// Always http, since RawServer speaks no TLS.
std::string RawServer::url(std::string_view path) const { return loopback_url(false, port_, path); }

}  // namespace forge::test
