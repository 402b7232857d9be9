// A loopback account service for the synchronisation, loop and command tests: token grants with
// rotating refresh tokens for two users, health with a Date header, the four remote procedures,
// the profile and the sign-out, each replaceable per test with `server.on(...)`.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "account/queue.hpp"
#include "account/service.hpp"
#include "account/store.hpp"
#include "common/time.hpp"
#include "fakes.hpp"
#include "support/fake_host.hpp"

namespace forge::account::test {

using forge::test::Req;
using forge::test::Resp;

inline constexpr const char* kUserA = "aaaaaaaa-0000-4000-8000-00000000000a";
inline constexpr const char* kUserB = "bbbbbbbb-0000-4000-8000-00000000000b";
// The status of no signed-in player, as the pages receive it.
inline constexpr const char* kSignedOut = R"({"signedIn":false,"username":null,"memberSince":null,"online":true,"pending":0})";
inline constexpr const char* kHealthDate = "Wed, 01 May 2024 10:00:00 GMT";

// A refresh token the rig accepts for `user`.
inline std::string refresh_token_of(const std::string& user, int n = 0) {
  return "refresh:" + user + ":" + std::to_string(n);
}

inline Pending add_of(std::string game, std::string at = "2024-05-01T09:00:00Z") {
  return {Pending::Add{std::move(game), std::move(at)}};
}
inline Pending session_of(int n, std::string game = "moon", std::string start = "2024-05-01T08:00:00Z",
                          std::string end = "2024-05-01T09:00:00Z") {
  Uuid id{};
  id.bytes[12] = static_cast<uint8_t>(n >> 24);
  id.bytes[13] = static_cast<uint8_t>(n >> 16);
  id.bytes[14] = static_cast<uint8_t>(n >> 8);
  id.bytes[15] = static_cast<uint8_t>(n);
  id.bytes[6] = 0x40;
  id.bytes[8] = 0x80;
  return {Pending::Session{id, std::move(game), std::move(start), std::move(end), SessionKind::Play}};
}
inline Pending unlock_of(std::string achievement, std::string game = "moon", std::string at = "2024-05-01T09:30:00Z") {
  return {Pending::Unlock{std::move(game), std::move(achievement), std::move(at)}};
}

// The wall clock stands at a set instant (for the clock offset); the monotonic clock runs.
class WallClock : public Clock {
 public:
  std::chrono::system_clock::time_point now_utc() const override {
    return std::chrono::system_clock::time_point(std::chrono::nanoseconds(nanos.load()));
  }
  void set(std::string_view rfc3339) { nanos = timefmt::parse_rfc3339(rfc3339)->time_since_epoch().count(); }
  std::atomic<int64_t> nanos{0};
};

class ShopRig : public ServiceRig {
 public:
  ShopRig() {
    server.on("POST", "/auth/v1/token", [this](const Req& r) { return token(r); });
    server.on("GET", "/auth/v1/health", [this](const Req&) {
      if (on_health) on_health();
      std::lock_guard lock(mutex);
      Resp resp = Resp::json(200, R"({"name":"auth"})");
      if (health_date) resp.headers.push_back({"Date", *health_date});
      return resp;
    });
    server.on("POST", "/rest/v1/rpc/launcher_add_to_library", Resp::json(200, ""));
    server.on("POST", "/rest/v1/rpc/launcher_record_sessions", [](const Req& r) {
      auto body = nlohmann::json::parse(r.body);
      nlohmann::json accepted = nlohmann::json::array();
      for (const auto& s : body["p_sessions"]) accepted.push_back(s["id"]);
      return Resp::json(200, nlohmann::json{{"accepted", accepted}, {"rejected", nlohmann::json::array()}}.dump());
    });
    server.on("POST", "/rest/v1/rpc/launcher_unlock_achievements", [](const Req& r) {
      auto body = nlohmann::json::parse(r.body);
      return Resp::json(200, nlohmann::json{{"accepted", body["p_unlocks"].size()}, {"rejected", nlohmann::json::array()}}.dump());
    });
    server.on("POST", "/rest/v1/rpc/launcher_overview", [this](const Req&) {
      std::lock_guard lock(mutex);
      return Resp::json(200, overview);
    });
    server.on("GET", "/rest/v1/profiles", [this](const Req&) {
      std::lock_guard lock(mutex);
      return Resp::json(200, profile);
    });
    server.on("POST", "/auth/v1/logout", Resp::json(204, ""));
  }
  // The handlers above read this rig's members, and an account loop started by a test keeps
  // sending requests: the server stops before those members go.
  ~ShopRig() { server.stop(); }

  // "METHOD /path" of every request in order.
  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    for (const Req& r : server.requests()) out.push_back(r.method + " " + r.path);
    return out;
  }
  size_t count(std::string_view method, std::string_view path) const { return server.requests_to(method, path).size(); }

  // Opens `user`'s account with `queue` (written to its queue.json) as the service's open account.
  void open(const std::string& user, std::vector<Pending> queue = {}) {
    auto store = open_account_store(data.path(), AccountInfo{user, user == kUserA ? "a@x.de" : "b@x.de", std::nullopt, std::nullopt});
    ASSERT_TRUE(store) << store.error();
    store->queue = std::move(queue);
    ASSERT_TRUE(save_queue(store->account_dir, store->queue));
    std::lock_guard lock(service->open_account_lock);
    service->open_account = std::move(*store);
  }
  // What a sign-in does before it sets its session: it counts as a change of the open account.
  void start_sign_in() {
    std::lock_guard lock(service->open_account_lock);
    ++service->open_account_changes;
  }
  // A session with a long-lived access token for `user`.
  void sign_in_session(const std::string& user) {
    std::lock_guard lock(service->session_lock);
    service->session = AuthSession{"access:" + user, refresh_token_of(user, 100), user, "x@x.de",
                                   std::chrono::steady_clock::now() + std::chrono::hours(1)};
  }
  std::optional<std::string> open_user() {
    std::lock_guard lock(service->open_account_lock);
    if (!service->open_account) return std::nullopt;
    return service->open_account->info.user_id;
  }
  std::vector<Pending> open_queue() {
    std::lock_guard lock(service->open_account_lock);
    return service->open_account ? service->open_account->queue : std::vector<Pending>{};
  }
  std::optional<std::string> session_user() {
    std::lock_guard lock(service->session_lock);
    if (!service->session) return std::nullopt;
    return service->session->user_id;
  }
  std::filesystem::path folder(const std::string& user) const { return data / "accounts" / user; }

  // Set before the code under test runs (guarded by `mutex` while it runs).
  std::mutex mutex;
  std::optional<std::string> health_date = std::string(kHealthDate);
  std::string overview = R"({"games":[{"gameId":"moon","addedAt":"2024-04-01T00:00:00Z","playtimeSeconds":120}]})";
  std::string profile = R"([{"username":"nova","created_at":"2023-01-02T03:04:05+00:00"}])";
  std::function<void()> on_health;  // runs inside the health handler
  std::set<std::string> revoked;     // refresh tokens the service no longer knows
  bool token_down = false;           // token endpoint answers 503
  int issued = 0;

 private:
  Resp token(const Req& r) {
    std::lock_guard lock(mutex);
    if (token_down) return Resp::json(503, "");
    auto body = nlohmann::json::parse(r.body);
    std::string user;
    if (r.param("grant_type") == "password") {
      const std::string email = body.value("email", ""), password = body.value("password", "");
      if (password == "pw" && email == "a@x.de") user = kUserA;
      if (password == "pw" && email == "b@x.de") user = kUserB;
      if (user.empty()) return Resp::json(400, R"({"error_code":"invalid_credentials","msg":"Invalid login credentials"})");
    } else {
      const std::string old = body.value("refresh_token", "");
      const auto colon = old.find(':', 8);
      if (!old.starts_with("refresh:") || colon == std::string::npos || revoked.count(old))
        return Resp::json(400, R"({"error_code":"refresh_token_not_found","msg":"gone"})");
      user = old.substr(8, colon - 8);
      revoked.insert(old);
    }
    const int n = ++issued;
    const std::string email = user == kUserA ? "a@x.de" : "b@x.de";
    return Resp::json(200, nlohmann::json{{"access_token", "access:" + user + ":" + std::to_string(n)},
                                          {"refresh_token", refresh_token_of(user, n)},
                                          {"expires_in", 3600},
                                          {"user", {{"id", user}, {"email", email}}}}
                               .dump());
  }
};

}  // namespace forge::account::test
