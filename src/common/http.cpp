// HTTP over libcurl. One easy handle per request, driven on the calling thread through a private
// multi handle, so that the per-read limit (which libcurl lacks) is checked often enough in the
// progress callback. Nothing here ever logs or echoes request headers: they may carry the service
// key or a Bearer token.
#include "common/http.hpp"

#include <curl/curl.h>
#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <fstream>
#include <iterator>
#include <mutex>

#include "forge/build_settings.hpp"

namespace forge::http {

namespace {

using Clock = std::chrono::steady_clock;

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// RFC 9110 token characters, the only ones allowed in a header name or a method.
bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (std::isalnum(c)) continue;
    if (std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) == std::string_view::npos) return false;
  }
  return true;
}

// A field value may hold visible ASCII, space, tab and bytes above 0x7F; every other control byte
// (CR, LF and NUL above all) could end the header early or smuggle another one in.
bool is_field_value(std::string_view s) {
  for (unsigned char c : s) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

// Control bytes of a text that came from outside, made visible for a message.
std::string printable(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\x{:02x}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlPtr = std::unique_ptr<CURLU, UrlDeleter>;

struct CurlStr {
  char* p = nullptr;
  ~CurlStr() { curl_free(p); }
};

// The address as messages show it: without user name and password.
std::string display_url(std::string_view url) {
  if (url.find('\0') != std::string_view::npos) return printable(url);
  UrlPtr u(curl_url());
  std::string s(url);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, s.c_str(), 0) != CURLUE_OK) return printable(url);
  CurlStr user;
  CurlStr password;
  bool has_user = curl_url_get(u.get(), CURLUPART_USER, &user.p, 0) == CURLUE_OK;
  bool has_password = curl_url_get(u.get(), CURLUPART_PASSWORD, &password.p, 0) == CURLUE_OK;
  if (!has_user && !has_password) return printable(url);
  curl_url_set(u.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(u.get(), CURLUPART_PASSWORD, nullptr, 0);
  CurlStr out;
  if (curl_url_get(u.get(), CURLUPART_URL, &out.p, 0) != CURLUE_OK) return "(address hidden)";
  return printable(out.p);
}

Error build_error(std::string_view url, std::string_view detail) {
  return Error{ErrorKind::Build, fmt::format("builder error for url ({}): {}", display_url(url), detail)};
}

// libcurl's global set-up, once per process whichever thread comes first.
bool global_init() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return result == CURLE_OK;
}

long clamp_ms(milliseconds ms) {
  // libcurl reads 0 as "no limit"; a limit of zero here means "at once", never "unlimited".
  auto v = std::max<milliseconds::rep>(ms.count(), 1);
  return static_cast<long>(std::min<milliseconds::rep>(v, 0x7FFFFFFF));
}

// The body length an answer announces; none for a chunked answer or a value that is no number.
std::optional<uint64_t> content_length_of(const Head& head) {
  if (head.header("Transfer-Encoding")) return std::nullopt;
  auto value = head.header("Content-Length");
  if (!value) return std::nullopt;
  auto v = trim_ows(*value);
  if (v.empty() || v.size() > 19) return std::nullopt;
  uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n;
}

// Everything one transfer shares with its libcurl callbacks.
struct Transfer {
  const HeadCallback* on_head = nullptr;
  const ChunkCallback* on_chunk = nullptr;
  const std::function<bool()>* cancelled = nullptr;
  CURL* easy = nullptr;
  bool follow = false;
  std::string request_url;

  Head head;
  uint16_t status = 0;
  bool in_head = false;         // between a status line and the empty line after it
  bool head_delivered = false;  // on_head has run for the final answer

  std::optional<Clock::duration> read_limit;
  bool established = false;  // a connection stands and the request is on its way
  Clock::time_point last_activity = Clock::now();
  curl_off_t last_uploaded = 0;
  curl_off_t last_downloaded = 0;

  bool read_timed_out = false;
  bool aborted = false;
  std::exception_ptr exception;
  char errbuf[CURL_ERROR_SIZE] = {};

  void touch() { last_activity = Clock::now(); }

  std::string current_url() const {
    char* u = nullptr;
    if (easy && curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &u) == CURLE_OK && u) return u;
    return request_url;
  }

  bool is_final(uint16_t code) const {
    if (code < 200) return false;  // informational answers precede the real one
    if (follow && code >= 300 && code < 400) {
      // libcurl follows every 3xx that names a non-empty Location; that answer is not the last.
      auto location = head.header("Location");
      if (location && !trim_ows(*location).empty()) return false;
    }
    return true;
  }

  // Completes the head of the final answer and hands it to the caller; false stops the transfer.
  bool deliver_head() {
    head_delivered = true;
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    head.status = code > 0 ? static_cast<uint16_t>(code) : status;
    head.url = current_url();
    head.content_length = content_length_of(head);
    if (!on_head || !*on_head) return true;
    try {
      if (!(*on_head)(head)) {
        aborted = true;
        return false;
      }
    } catch (...) {
      exception = std::current_exception();
      return false;
    }
    return true;
  }
};

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * count;
  t->touch();
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

  if (line.starts_with("HTTP/")) {
    // A new answer begins (an informational one, a redirect, or the final one).
    t->head.headers.clear();
    t->in_head = true;
    t->status = 0;
    auto sp = line.find(' ');
    if (sp != std::string_view::npos) {
      auto code = line.substr(sp + 1, 3);
      unsigned v = 0;
      for (char c : code) v = (c >= '0' && c <= '9') ? v * 10 + static_cast<unsigned>(c - '0') : 0;
      t->status = static_cast<uint16_t>(v);
    }
    return len;
  }
  if (!t->in_head) return len;  // trailers after a chunked body: not part of the head
  if (line.empty()) {
    t->in_head = false;
    // A redirect that libcurl follows is not the end of the wait: libcurl still drains its body,
    // and that wait stands under the per-read limit like any other. Only a new connection for the
    // next hop (see on_socket) goes back under the connect limit.
    if (!t->head_delivered && t->is_final(t->status) && !t->deliver_head()) return 0;
    return len;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !t->head.headers.empty()) {
    auto& last = t->head.headers.back().value;  // an obsolete folded continuation line
    last += ' ';
    last += trim_ows(line);
    return len;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return len;
  t->head.headers.push_back(Header{std::string(trim_ows(line.substr(0, colon))),
                                   std::string(trim_ows(line.substr(colon + 1)))});
  return len;
}

size_t on_body_piece(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * count;
  t->touch();
  if (!t->head_delivered && !t->deliver_head()) return 0;
  if (t->on_chunk && *t->on_chunk) {
    try {
      if (!(*t->on_chunk)(std::span<const char>(data, len))) {
        t->aborted = true;
        return 0;
      }
    } catch (...) {
      t->exception = std::current_exception();
      return 0;
    }
  }
  t->touch();  // time spent by the caller on the piece is not waiting for the server
  return len;
}

int on_progress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
  auto* t = static_cast<Transfer*>(user);
  // Body bytes that libcurl reads without handing them over (a followed redirect's body) still
  // show that the server is sending.
  if (uploaded != t->last_uploaded || downloaded != t->last_downloaded) {
    t->last_uploaded = uploaded;
    t->last_downloaded = downloaded;
    t->touch();
  }
  if (t->read_limit && t->established && Clock::now() - t->last_activity > *t->read_limit) {
    t->read_timed_out = true;
    return 1;
  }
  if (t->cancelled && *t->cancelled) {
    try {
      if ((*t->cancelled)()) {
        t->aborted = true;
        return 1;
      }
    } catch (...) {
      t->exception = std::current_exception();
      return 1;
    }
  }
  return 0;
}

// A new connection is being made (the first one, or one for a redirect's next hop): until it
// stands, the connect limit applies instead of the per-read limit.
int on_socket(void* user, curl_socket_t, curlsocktype purpose) {
  auto* t = static_cast<Transfer*>(user);
  if (purpose == CURLSOCKTYPE_IPCXN) t->established = false;
  return CURL_SOCKOPT_OK;
}

int on_connected(void* user, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(user);
  t->established = true;
  t->touch();
  return CURL_PREREQFUNC_OK;
}

ErrorKind classify(CURLcode code, const Transfer& t, long redirects) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return ErrorKind::Timeout;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
    case CURLE_PROXY:
      return ErrorKind::Connect;
    case CURLE_TOO_MANY_REDIRECTS:
      return ErrorKind::Transfer;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      // Before the first hop the address was checked already: here a redirect led somewhere
      // this client does not go (a plain http address, another scheme, a broken Location).
      return redirects > 0 || t.established ? ErrorKind::Transfer : ErrorKind::Build;
    case CURLE_FAILED_INIT:
    case CURLE_OUT_OF_MEMORY:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_UNKNOWN_OPTION:
    case CURLE_NOT_BUILT_IN:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
      return ErrorKind::Build;
    default:
      // A failure before the connection stood (a proxy tunnel refused, the peer hanging up in
      // the handshake) is a failure to connect; afterwards the transfer broke.
      return t.established ? ErrorKind::Transfer : ErrorKind::Connect;
  }
}

struct EasyDeleter {
  void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

std::optional<std::string> Head::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (iequals(h.name, name)) return h.value;
  }
  return std::nullopt;
}

ClientConfig general_client_config() {
  ClientConfig c;
  c.connect_timeout = milliseconds(15000);
  c.read_timeout = milliseconds(30000);
  c.total_timeout.reset();
  c.max_redirects = 10;
  c.user_agent = forge::build::user_agent;
  c.ca_file = forge::build::test_ca_file;
  return c;
}

ClientConfig account_client_config() {
  ClientConfig c;
  c.connect_timeout = milliseconds(10000);
  c.read_timeout.reset();
  c.total_timeout = milliseconds(30000);
  c.max_redirects = 0;
  c.user_agent = forge::build::user_agent;
  c.ca_file = forge::build::test_ca_file;
  return c;
}

std::expected<std::shared_ptr<Client>, Error> Client::create(ClientConfig config) {
  auto setup_error = [](std::string detail) {
    return std::unexpected(Error{ErrorKind::Build, fmt::format("builder error: {}", detail)});
  };
  if (!global_init()) return setup_error("libcurl cannot be initialised");
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (!info || !(info->features & CURL_VERSION_SSL)) return setup_error("libcurl has no TLS support");
  if (!is_field_value(config.user_agent)) return setup_error("invalid user agent");
  const auto negative = [](const std::optional<milliseconds>& limit) { return limit && limit->count() < 0; };
  if (negative(config.connect_timeout) || negative(config.read_timeout) || negative(config.total_timeout)) {
    return setup_error("negative time-out");
  }
  if (config.max_redirects < 0) return setup_error("negative redirect limit");
  if (!config.ca_file.empty()) {
    std::ifstream in(config.ca_file, std::ios::binary);
    if (!in.is_open()) return setup_error(fmt::format("cannot read CA file {}", config.ca_file));
    std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (pem.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
      return setup_error(fmt::format("no certificate in CA file {}", config.ca_file));
    }
  }
  return std::shared_ptr<Client>(new Client(std::move(config)));
}

std::expected<Head, Error> Client::stream(const Request& request, const HeadCallback& on_head,
                                          const ChunkCallback& on_chunk) const {
  const std::string& url = request.url;

  // Everything that can make the request unbuildable is checked before anything is sent.
  if (url.find('\0') != std::string::npos) return std::unexpected(build_error(url, "invalid URL"));
  UrlPtr parsed(curl_url());
  if (!parsed) return std::unexpected(build_error(url, "out of memory"));
  if (CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0); rc != CURLUE_OK) {
    return std::unexpected(build_error(url, fmt::format("invalid URL: {}", curl_url_strerror(rc))));
  }
  {
    CurlStr scheme;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme.p, 0) != CURLUE_OK ||
        (std::string_view(scheme.p) != "https" && std::string_view(scheme.p) != "http")) {
      return std::unexpected(build_error(url, "URL scheme is not allowed"));
    }
  }
  if (!is_token(request.method)) return std::unexpected(build_error(url, "invalid HTTP method"));

  std::unique_ptr<curl_slist, SlistDeleter> header_list;
  auto append = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(header_list.get(), line.c_str());
    if (!next) return false;
    (void)header_list.release();
    header_list.reset(next);
    return true;
  };
  bool has_expect = false;
  bool has_content_type = false;
  for (const auto& h : request.headers) {
    if (!is_token(h.name)) {
      return std::unexpected(build_error(url, fmt::format("invalid header name \"{}\"", printable(h.name))));
    }
    if (!is_field_value(h.value)) {
      // The value is not repeated: it may be a key or a token.
      return std::unexpected(build_error(url, fmt::format("invalid value for header \"{}\"", h.name)));
    }
    has_expect = has_expect || iequals(h.name, "Expect");
    has_content_type = has_content_type || iequals(h.name, "Content-Type");
    // "Name;" is libcurl's way to send a header with an empty value ("Name:" would remove it).
    std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
    if (!append(line)) return std::unexpected(build_error(url, "out of memory"));
  }
  // No "Expect: 100-continue" round trip, and no form content type made up by libcurl.
  if (!has_expect && !append("Expect:")) return std::unexpected(build_error(url, "out of memory"));
  if ((request.body || request.method == "POST") && !has_content_type && !append("Content-Type:")) {
    return std::unexpected(build_error(url, "out of memory"));
  }

  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) return std::unexpected(build_error(url, "cannot create a libcurl handle"));

  Transfer t;
  t.on_head = &on_head;
  t.on_chunk = &on_chunk;
  t.cancelled = &request.cancelled;
  t.easy = easy.get();
  t.follow = config_.max_redirects > 0;
  t.request_url = url;
  if (config_.read_timeout) t.read_limit = *config_.read_timeout;

  CURL* e = easy.get();
  bool ok = true;
  auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(e, option, value) == CURLE_OK; };
  set(CURLOPT_ERRORBUFFER, t.errbuf);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_CURLU, parsed.get());
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  if (!config_.user_agent.empty()) set(CURLOPT_USERAGENT, config_.user_agent.c_str());
  // libcurl has no "unlimited" here (0 is its own 300 s): the longest limit it takes stands for none.
  set(CURLOPT_CONNECTTIMEOUT_MS, config_.connect_timeout ? clamp_ms(*config_.connect_timeout) : 0x7FFFFFFFL);
  if (auto total = request.timeout ? request.timeout : config_.total_timeout) set(CURLOPT_TIMEOUT_MS, clamp_ms(*total));
  if (t.follow) {
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, static_cast<long>(config_.max_redirects));
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  } else {
    set(CURLOPT_FOLLOWLOCATION, 0L);
  }
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!config_.ca_file.empty()) {
    set(CURLOPT_CAINFO, config_.ca_file.c_str());
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));  // only this CA, not the system folder
  }
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // a proxy's CONNECT answer is not the server's head
  set(CURLOPT_HTTPHEADER, header_list.get());

  if (request.body) {
    set(CURLOPT_POSTFIELDS, request.body->data());
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    if (request.method != "POST") set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (request.method == "GET") {
    set(CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    set(CURLOPT_NOBODY, 1L);
  } else if (request.method == "POST") {
    set(CURLOPT_POSTFIELDS, "");
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
  } else {
    set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  set(CURLOPT_HEADERFUNCTION, &on_header_line);
  set(CURLOPT_HEADERDATA, &t);
  set(CURLOPT_WRITEFUNCTION, &on_body_piece);
  set(CURLOPT_WRITEDATA, &t);
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, &on_progress);
  set(CURLOPT_XFERINFODATA, &t);
  set(CURLOPT_SOCKOPTFUNCTION, &on_socket);
  set(CURLOPT_SOCKOPTDATA, &t);
  set(CURLOPT_PREREQFUNCTION, &on_connected);
  set(CURLOPT_PREREQDATA, &t);
  if (!ok) return std::unexpected(build_error(url, "libcurl refused a setting"));

  if (curl_multi_add_handle(multi.get(), e) != CURLM_OK) {
    return std::unexpected(build_error(url, "cannot start the transfer"));
  }

  CURLcode result = CURLE_OK;
  bool finished = false;
  while (!finished) {
    int running = 0;
    CURLMcode mc = curl_multi_perform(multi.get(), &running);
    if (mc != CURLM_OK) {
      result = CURLE_RECV_ERROR;
      snprintf(t.errbuf, sizeof t.errbuf, "%s", curl_multi_strerror(mc));
      break;
    }
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) {
        result = msg->data.result;
        finished = true;
      }
    }
    if (finished || running == 0) break;
    // Wake up at least when the per-read limit would run out, so the progress callback sees it.
    long wait_ms = 1000;
    if (t.read_limit && t.established) {
      auto left = std::chrono::duration_cast<milliseconds>(*t.read_limit - (Clock::now() - t.last_activity));
      wait_ms = std::clamp<long>(static_cast<long>(left.count()) + 1, 1, 1000);
    }
    mc = curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(wait_ms), nullptr);
    if (mc != CURLM_OK) {
      result = CURLE_RECV_ERROR;
      snprintf(t.errbuf, sizeof t.errbuf, "%s", curl_multi_strerror(mc));
      break;
    }
  }

  // An answer without a body: its head still reaches the caller, once.
  if (result == CURLE_OK && !t.head_delivered && !t.deliver_head()) result = CURLE_WRITE_ERROR;

  long redirects = 0;
  curl_easy_getinfo(e, CURLINFO_REDIRECT_COUNT, &redirects);
  std::string shown_url = display_url(t.current_url());
  curl_multi_remove_handle(multi.get(), e);
  multi.reset();
  easy.reset();
  t.easy = nullptr;

  if (t.exception) std::rethrow_exception(t.exception);
  if (result == CURLE_OK) return std::move(t.head);

  std::string detail = t.errbuf[0] ? std::string(t.errbuf) : std::string(curl_easy_strerror(result));
  while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
  std::string_view context = t.head_delivered ? "error reading response body for url" : "error sending request for url";

  if (t.aborted) {
    return std::unexpected(Error{ErrorKind::Aborted, fmt::format("request stopped by the caller for url ({})", shown_url)});
  }
  if (t.read_timed_out) {
    auto limit = std::chrono::duration_cast<milliseconds>(*t.read_limit).count();
    return std::unexpected(
        Error{ErrorKind::Timeout, fmt::format("{} ({}): operation timed out (no data for {} ms)", context, shown_url, limit)});
  }
  ErrorKind kind = classify(result, t, redirects);
  if (result == CURLE_TOO_MANY_REDIRECTS || (kind == ErrorKind::Transfer && redirects > 0 && !t.head_delivered &&
                                              (result == CURLE_UNSUPPORTED_PROTOCOL || result == CURLE_URL_MALFORMAT))) {
    context = "error following redirect for url";
    if (result == CURLE_UNSUPPORTED_PROTOCOL) detail = "redirect to an address that is not https refused";
  }
  if (kind == ErrorKind::Build) return std::unexpected(Error{kind, fmt::format("builder error for url ({}): {}", shown_url, detail)});
  return std::unexpected(Error{kind, fmt::format("{} ({}): {}", context, shown_url, detail)});
}

std::expected<Response, Error> Client::fetch(const Request& request) const {
  Response response;
  auto head = stream(request, nullptr, [&](std::span<const char> piece) {
    response.body.append(piece.data(), piece.size());
    return true;
  });
  if (!head) return std::unexpected(std::move(head.error()));
  response.head = std::move(*head);
  return response;
}

std::string_view reason_phrase(uint16_t status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return {};
  }
}

Error status_error(const Head& head) {
  std::string_view cls = head.status >= 400 && head.status < 500   ? "client error"
                         : head.status >= 500 && head.status < 600 ? "server error"
                                                                   : "error";
  auto reason = reason_phrase(head.status);
  std::string code = reason.empty() ? fmt::format("{}", head.status) : fmt::format("{} {}", head.status, reason);
  return Error{ErrorKind::Status, fmt::format("HTTP status {} ({}) for url ({})", cls, code, display_url(head.url))};
}

}  // namespace forge::http
