#include "server.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <iostream>
#include <mutex>
#include <thread>

#include <fmt/core.h>

#include "util.hpp"

namespace shop {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// The largest piece handed to the library per provider call when the answer is not throttled.
constexpr size_t kChunk = 64 * 1024;

void send_json(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json; charset=utf-8");
}

void send_reply(httplib::Response& res, const Reply& reply) {
  res.status = reply.status;
  if (reply.body) res.set_content(reply.body->dump(), "application/json; charset=utf-8");
}

// Accepts the scheme in any letter case and strips spaces after it, so "Bearer  abc" gives "abc";
// a value shorter than 8 characters or another scheme gives nullopt.
std::optional<std::string> bearer(const httplib::Request& req) {
  if (!req.has_header("Authorization")) return std::nullopt;
  const std::string value = req.get_header_value("Authorization");
  if (value.size() < 8 || lower(value.substr(0, 7)) != "bearer ") return std::nullopt;
  std::string token = value.substr(7);
  token.erase(0, token.find_first_not_of(' '));
  return token;
}

std::optional<std::string> param(const httplib::Request& req, const char* name) {
  if (!req.has_param(name)) return std::nullopt;
  return req.get_param_value(name);
}

// A whole unsigned decimal only; an empty or partly numeric string gives nullopt.
std::optional<uint64_t> to_u64(std::string_view s) {
  uint64_t v = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// A single byte range of a file of `size` bytes: [first, last], or 416 when it cannot be met.
struct RangeAnswer {
  bool partial = false;
  bool unsatisfiable = false;
  uint64_t first = 0;
  uint64_t last = 0;
};

// Only one "bytes=a-b" range is honoured; a comma, another unit or unreadable numbers make the
// file go whole with 200. For a 1000-byte file "bytes=-100" gives 900 to 999, "bytes=500-" gives
// 500 to 999, "bytes=0-5000" is cut to 0 to 999, and "bytes=1000-" or "bytes=-0" cannot be met.
RangeAnswer read_range(const std::string& header, uint64_t size) {
  RangeAnswer r;
  if (header.rfind("bytes=", 0) != 0 || header.find(',') != std::string::npos) return r;  // served whole
  const std::string wanted = header.substr(6);
  const auto dash = wanted.find('-');
  if (dash == std::string::npos) return r;
  const std::string a = wanted.substr(0, dash);
  const std::string b = wanted.substr(dash + 1);
  if (a.empty()) {  // the last N bytes
    const auto n = to_u64(b);
    if (!n) return r;
    if (*n == 0 || size == 0) return RangeAnswer{false, true, 0, 0};
    return RangeAnswer{true, false, size - std::min(*n, size), size - 1};
  }
  const auto first = to_u64(a);
  if (!first) return r;
  std::optional<uint64_t> last;
  if (!b.empty()) {
    last = to_u64(b);
    // A last position below the first is treated like no Range header at all, not as 416.
    if (!last || *last < *first) return r;
  }
  if (*first >= size) return RangeAnswer{false, true, 0, 0};
  return RangeAnswer{true, false, *first, std::min(last.value_or(size - 1), size - 1)};
}

// Doubled braces are literal braces of the CSS in fmt's format string, and {0} puts the title in
// both the head and the heading.
std::string site_page(const std::string& title, const std::string& text) {
  return fmt::format(
      "<!doctype html>\n<html lang=\"de\"><head><meta charset=\"utf-8\"><title>{0} – Tolvara</title>"
      "<style>body{{font-family:sans-serif;background:#0f1117;color:#e5e7eb;max-width:40em;margin:4em auto}}"
      "code{{color:#fbbf24}}</style></head>\n<body><h1>{0}</h1><p>{1}</p></body></html>\n",
      title, text);
}

}  // namespace

ShopServer::ShopServer(const Options& options, const Keys& keys, ShopFiles files, std::vector<GameDef> games,
                       AccountService& accounts)
    : options_(options), keys_(keys), files_(std::move(files)), games_(std::move(games)), accounts_(accounts) {}

ShopServer::~ShopServer() = default;

std::string ShopServer::origin() const { return fmt::format("https://127.0.0.1:{}", port_); }

bool ShopServer::running() const { return server_ && server_->is_running(); }

void ShopServer::stop() {
  stopping_ = true;
  if (server_) server_->stop();
}

// Sleeps in steps of at most 10 ms until the time has passed or released_ is set; it returns false
// only when the shop is stopping, so callers answer 503 or end the transfer instead of sending.
bool ShopServer::wait(std::chrono::milliseconds time) const {
  const auto until = Clock::now() + time;
  while (Clock::now() < until && !released_) {
    if (stopping_) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(until - Clock::now(), std::chrono::milliseconds(10)));
  }
  return !stopping_;
}

// With a zero delay this returns at once: true, unless the shop is stopping.
bool ShopServer::code_host_delay() const { return wait(std::chrono::milliseconds(options_.code_host_delay_ms)); }

std::expected<int, std::string> ShopServer::bind() {
  // Loads the certificate and key files that ensure_keys produced; is_valid is false when either
  // cannot be used.
  server_ = std::make_unique<httplib::SSLServer>(keys_.server_cert.c_str(), keys_.server_key.c_str());
  if (!server_->is_valid())
    return std::unexpected(fmt::format("the server certificate {} or its key {} cannot be used",
                                       keys_.server_cert.string(), keys_.server_key.string()));
  // 48 worker threads, because held and throttled downloads each keep a worker sleeping while
  // other requests still need answering.
  server_->new_task_queue = [] { return new httplib::ThreadPool(48); };
  // Small answers go out at once: with Nagle's algorithm an answer's last piece waits for the
  // client's delayed acknowledgement of the first (some 40 ms a request).
  server_->set_tcp_nodelay(true);
  // Address reuse only: the library's default also sets SO_REUSEPORT, which would let a second
  // shop bind the same port and share the connections with the first.
  server_->set_socket_options([](int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  routes();
  if (options_.port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return std::unexpected("cannot bind any port on 127.0.0.1");
  } else {
    if (!server_->bind_to_port("127.0.0.1", options_.port))
      return std::unexpected(fmt::format("cannot bind 127.0.0.1:{} (is another local shop running?)", options_.port));
    port_ = options_.port;
  }
  return port_;
}

// Blocks until stop is called, so the caller runs it on its own thread after bind has succeeded.
void ShopServer::run() { server_->listen_after_bind(); }

void ShopServer::routes() {
  auto& s = *server_;

  if (!options_.quiet) {
    // The mutex keeps the lines of concurrent worker threads from mixing.
    s.set_logger([](const httplib::Request& req, const httplib::Response& res) {
      static std::mutex log_mutex;
      std::lock_guard lock(log_mutex);
      std::cout << fmt::format("local-shop: {} {} -> {}", req.method, req.path, res.status) << std::endl;
    });
  }

  // Runs after the handlers and adds a Date header to any answer that has none.
  s.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
    if (!res.has_header("Date")) res.set_header("Date", http_date(unix_now()));
  });

  // Every account request must carry the service key.
  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // Paths outside the account service go on to routing untouched; returning Unhandled after a
    // matching key lets routing run as well.
    if (req.path.rfind("/auth/v1/", 0) != 0 && req.path.rfind("/rest/v1/", 0) != 0)
      return httplib::Server::HandlerResponse::Unhandled;
    if (!req.has_header("apikey")) {
      send_json(res, 401, json{{"message", "No API key found in request"}});
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.get_header_value("apikey") != options_.service_key) {
      send_json(res, 401, json{{"message", "Invalid API key"}});
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // Gives bare error answers a JSON message body; answers that already have a body, and the file
    // route's 416 answers with Content-Range, are left as they are.
    if (res.body.empty() && res.status >= 400 && !res.has_header("Content-Range")) {
      const std::string message = res.status == 404 ? "Not Found" : fmt::format("HTTP {}", res.status);
      res.set_content(json{{"message", message}}.dump(), "application/json; charset=utf-8");
    }
  });

  // Account service.
  s.Post("/auth/v1/token", [this](const httplib::Request& req, httplib::Response& res) {
    // The grant type comes from the request parameters, and the raw body goes to AccountService as
    // is.
    send_reply(res, accounts_.token(param(req, "grant_type").value_or(""), req.body));
  });
  s.Post("/auth/v1/logout", [this](const httplib::Request& req, httplib::Response& res) {
    // Without a scope parameter the logout is global.
    send_reply(res, accounts_.logout(bearer(req), param(req, "scope").value_or("global")));
  });
  s.Get("/auth/v1/health", [](const httplib::Request&, httplib::Response& res) {
    send_json(res, 200, json{{"version", "local-shop"}, {"name", "auth"},
                             {"description", "Tolvara local shop account service"}});
  });
  s.Get("/rest/v1/profiles", [this](const httplib::Request& req, httplib::Response& res) {
    send_reply(res, accounts_.profiles(bearer(req), param(req, "select"), param(req, "id")));
  });
  s.Post(R"(/rest/v1/rpc/([A-Za-z0-9_]+))", [this](const httplib::Request& req, httplib::Response& res) {
    // The captured function name is passed on; which names exist is up to AccountService.
    send_reply(res, accounts_.rpc(req.matches[1], bearer(req), req.body));
  });

  // Update endpoint.
  s.Get("/launcher/latest.json", [this](const httplib::Request&, httplib::Response& res) {
    // A release through SIGUSR1 cuts the wait short and answers normally; stopping the shop
    // answers 503.
    if (options_.update_check_delay > 0 && !wait(std::chrono::seconds(options_.update_check_delay))) {
      res.status = 503;
      return;
    }
    // With no update package built, the answer is 204 with no body.
    if (!files_.update) {
      res.status = 204;
      return;
    }
    const auto& u = *files_.update;
    // The package URL is absolute and built from this run's origin, so it carries the port that
    // was actually bound.
    send_json(res, 200,
              json{{"version", u.version},
                   {"notes", fmt::format("Tolvara Forge {}: Verbesserungen und Fehlerbehebungen.", u.version)},
                   {"pub_date", u.pub_date},
                   {"platforms", json{{"linux-x86_64", json{{"url", origin() + u.package_path},
                                                            {"signature", u.signature_b64}}}}}});
  });

  // Code host: catalog source file and release lookups.
  s.Get(fmt::format("/raw/{}/{}/main/launcher/games.json", kOwner, kCatalogRepo),
        [this](const httplib::Request&, httplib::Response& res) {
          if (!code_host_delay()) {
            res.status = 503;
            return;
          }
          // The catalog is built from games_ on every request and served as indented text.
          res.set_content(catalog_source(games_).dump(2) + "\n", "text/plain; charset=utf-8");
        });
  s.Get(R"(/api/repos/([^/]+)/([^/]+)/releases/latest)", [this](const httplib::Request& req, httplib::Response& res) {
    if (!code_host_delay()) {
      res.status = 503;
      return;
    }
    for (const auto& g : games_) {
      // Only owner kOwner with a game's own repo matches; a game with an empty repo never matches,
      // and asset sizes are looked up by its id.
      if (!g.repo.empty() && req.matches[1] == kOwner && req.matches[2] == g.repo) {
        send_json(res, 200, release_answer(g, origin(), files_.asset_sizes[g.id]));
        return;
      }
    }
    send_json(res, 404, json{{"message", "Not Found"}, {"status", "404"}});
  });

  // Website pages the launcher opens in the browser.
  s.Get(R"(/site(/signup|/reset)?/?)", [](const httplib::Request& req, httplib::Response& res) {
    // The group is empty for /site and /site/, which get the start page.
    const std::string page = req.matches[1];
    const std::string demo = fmt::format("Das Demo-Konto: <code>{}</code> mit dem Passwort <code>{}</code>.",
                                         kDemoEmail, kDemoPassword);
    if (page == "/signup") {
      res.set_content(site_page("Konto anlegen", "Im lokalen Shop gibt es keine Registrierung. " + demo), "text/html");
    } else if (page == "/reset") {
      res.set_content(site_page("Passwort zurücksetzen", "Im lokalen Shop lässt sich kein Passwort zurücksetzen. " + demo),
                      "text/html");
    } else {
      res.set_content(site_page("Tolvara", "Der lokale Shop für die Entwicklung von Tolvara Forge. " + demo), "text/html");
    }
  });

  // Everything built for this run: release assets, engine build and sums, the update package.
  s.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    // req.path holds no query string, so only the path selects the file; unknown paths answer 404
    // in plain text.
    const auto it = files_.files.find(req.path);
    if (it == files_.files.end()) {
      res.status = 404;
      res.set_content("Not Found", "text/plain");
      return;
    }
    const ServedFile& file = it->second;
    // Only files marked as code-host files wait for --code-host-delay.
    if (file.code_host && !code_host_delay()) {
      res.status = 503;
      return;
    }
    // Ranges are answered here, not by the HTTP library.
    const_cast<httplib::Request&>(req).ranges.clear();
    // The library's own parsed ranges were cleared just above, so it sends the provider's bytes as
    // one plain body of the length worked out below.
    res.set_header("Accept-Ranges", "bytes");
    RangeAnswer range;
    if (req.has_header("Range")) range = read_range(req.get_header_value("Range"), file.size);
    if (range.unsatisfiable) {
      res.status = 416;
      res.set_header("Content-Range", fmt::format("bytes */{}", file.size));
      return;
    }
    uint64_t first = 0;
    uint64_t length = file.size;
    // For a 1000-byte file and "bytes=900-": first 900, length 100 and Content-Range "bytes
    // 900-999/1000".
    if (range.partial) {
      first = range.first;
      length = range.last - range.first + 1;
      res.status = 206;
      res.set_header("Content-Range", fmt::format("bytes {}-{}/{}", range.first, range.last, file.size));
    } else {
      res.status = 200;
    }

    int fd = -1;
    // Files on disk are opened anew for every answer, so each transfer reads through its own
    // descriptor; other files are served from memory.
    if (file.disk) {
      fd = open(file.disk->c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        send_json(res, 500, json{{"message", fmt::format("cannot open {}", file.disk->string())}});
        return;
      }
    }
    // Throttling needs both --throttle and a file marked throttled; 100 KiB/s gives a rate of
    // 102400 bytes per second.
    const uint64_t rate = options_.throttle_kib > 0 && file.throttled ? uint64_t(options_.throttle_kib) * 1024 : 0;
    struct Transfer {
      int fd;
      Clock::time_point started;
      bool delayed = false;
      std::vector<char> buffer;
    };
    // The state is shared by both callbacks and outlives this handler; delayed starts true when
    // the file has no hold, so no wait happens.
    auto t = std::make_shared<Transfer>(Transfer{fd, Clock::now(), file.delay_seconds == 0, {}});
    // A tenth of the rate per piece, kept between 1 KiB and 64 KiB: 100 KiB/s gives 10240-byte
    // pieces, about ten a second.
    const size_t chunk = rate > 0 ? std::clamp<size_t>(rate / 10, 1024, kChunk) : kChunk;
    t->buffer.resize(chunk);
    res.set_content_provider(
        length, file.content_type,
        [this, t, &file, first, rate, chunk](size_t offset, size_t len, httplib::DataSink& sink) {
          size_t n = std::min(len, chunk);
          if (!t->delayed) {
            // On a held file the first call sends one byte, and the next call waits delay_seconds
            // and restarts the throttle clock so the hold is not charged against the rate; a
            // one-byte answer waits before its only byte.
            if (offset == 0 && n > 1) {
              n = 1;  // the first byte at once, so the client sees the download under way
            } else {
              if (!wait(std::chrono::seconds(file.delay_seconds))) return false;
              t->delayed = true;
              t->started = Clock::now();
            }
          }
          if (stopping_) return false;
          if (rate > 0) {  // keep the answer at `rate` bytes per second
            // The piece ending at byte offset+n is due (offset+n)/rate seconds after started: at
            // 102400 B/s the piece ending at byte 204800 is due after 2 s; the sleeps last at most
            // 50 ms so stopping is noticed.
            const auto due = t->started + std::chrono::microseconds((offset + n) * 1000000 / rate);
            while (Clock::now() < due) {
              if (stopping_) return false;
              std::this_thread::sleep_for(std::min<Clock::duration>(due - Clock::now(), std::chrono::milliseconds(50)));
            }
          }
          const char* data = nullptr;
          if (t->fd >= 0) {
            // pread reads at an absolute position, so no seek is needed; a short read sends fewer
            // bytes and the library calls again at the new offset.
            const ssize_t got = pread(t->fd, t->buffer.data(), n, static_cast<off_t>(first + offset));
            // End of file or a read error ends the answer early.
            if (got <= 0) return false;
            return sink.write(t->buffer.data(), static_cast<size_t>(got));
          }
          data = file.memory.data() + first + offset;
          return sink.write(data, n);
        },
        [t](bool) {
          // Runs once the answer ends, whether or not it completed, and closes the descriptor;
          // resetting fd keeps any later call from using it.
          if (t->fd >= 0) close(t->fd);
          t->fd = -1;
        });
  });
}

}  // namespace shop
