/*
 * Runs the shop's account service: it checks passwords and refresh tokens, hands out bearer
 * tokens, authenticates requests, and answers logout, profile reads and four library calls. Users,
 * their libraries and their refresh tokens live in memory and are written to one JSON state file
 * after changes. Access tokens are kept in memory only, so they do not survive a restart. Each
 * public entry point takes mutex_, and the helpers it calls (authenticate, issue, revoke_session,
 * save and the library calls) run under that lock. load must run before requests, since it fills
 * users_.
 */
#include "accounts.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <iostream>

#include <fmt/core.h>

#include "util.hpp"

namespace shop {
namespace {

using nlohmann::json;

// Session times may lie this far ahead of the shop's clock before they count as in the future:
// the launcher corrects its clock only when it is more than a minute off.
constexpr int64_t kFutureSlack = 120;
// One day in seconds. A session whose end lies more than this after its start is rejected as
// too_long: 86401 seconds fails, 86400 passes.
constexpr int64_t kLongestSession = 86400;

// Error body for the token and logout endpoints. Here "code" repeats the HTTP status number and
// "error_code" carries the name.
Reply error_auth(int status, const std::string& code, const std::string& msg) {
  return Reply{status, json{{"code", status}, {"error_code", code}, {"msg", msg}}};
}

// Error body for profiles and rpc. Here "code" is a string code, and details and hint are always
// null.
Reply error_rest(int status, const std::string& code, const std::string& message) {
  return Reply{status, json{{"code", code}, {"details", nullptr}, {"hint", nullptr}, {"message", message}}};
}

// Lowercase hex of SHA-256 over salt, ':' and password. The 32-byte digest gives 64 characters,
// which is what load stores and token compares against.
std::string password_hash(const std::string& salt, const std::string& password) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  const std::string input = salt + ":" + password;
  EVP_Digest(input.data(), input.size(), md, &len, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < len; ++i) hex += fmt::format("{:02x}", md[i]);
  return hex;
}

// Accepts 1 to 64 characters drawn from lowercase ASCII letters, digits, '_' and '-'. Uppercase or
// an empty id is rejected.
bool valid_item_id(const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

// Null when obj is not an object (a discarded parse also counts), when the key is missing, or when
// its value is not a string. Callers treat null as missing input. The pointer points into obj, so
// it is valid only while obj lives unchanged.
const std::string* string_at(const json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  const auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

}  // namespace

// token_lifetime is in seconds. claimable holds the game ids that add_to_library will accept.
AccountService::AccountService(std::filesystem::path state_file, int64_t token_lifetime, std::set<std::string> claimable)
    : state_file_(std::move(state_file)), token_lifetime_(token_lifetime), claimable_(std::move(claimable)) {}

std::expected<void, std::string> AccountService::load(const std::vector<ExtraUser>& extra) {
  std::lock_guard lock(mutex_);
  std::error_code ec;
  // If the existence check itself fails, ec is set and the file counts as absent, so the service
  // starts with no stored users.
  if (std::filesystem::exists(state_file_, ec)) {
    auto text = read_file(state_file_);
    if (!text) return std::unexpected(text.error());
    // Parsing does not throw here; bad JSON yields a discarded value, which the next check turns
    // into an error.
    const json state = json::parse(*text, nullptr, false);
    if (state.is_discarded() || !state.is_object())
      return std::unexpected(fmt::format("{} is not a state file of the shop; remove it to start afresh",
                                         state_file_.string()));
    // at() throws on a missing key and get() throws on a wrong type; the catch below reports both
    // as a damaged file.
    try {
      for (const auto& u : state.at("users")) {
        User user;
        user.id = u.at("id").get<std::string>();
        user.email = u.at("email").get<std::string>();
        user.password_salt = u.at("password_salt").get<std::string>();
        user.password_hash = u.at("password_hash").get<std::string>();
        user.username = u.at("username").get<std::string>();
        user.created_at = u.at("created_at").get<std::string>();
        for (const auto& g : u.at("library")) {
          LibraryGame game;
          game.game_id = g.at("game_id").get<std::string>();
          game.added_at = g.at("added_at").get<std::string>();
          game.playtime_seconds = g.at("playtime_seconds").get<int64_t>();
          // A null last_played stays nullopt, meaning the game has never been played.
          if (!g.at("last_played").is_null()) game.last_played = g.at("last_played").get<int64_t>();
          game.unlocked = g.at("unlocked").get<std::map<std::string, int64_t>>();
          user.library.push_back(std::move(game));
        }
        user.sessions = u.at("sessions").get<std::set<std::string>>();
        users_.push_back(std::move(user));
      }
      for (const auto& [token, t] : state.at("refresh_tokens").items()) {
        refresh_tokens_[token] = RefreshToken{t.at("user_id").get<std::string>(),
                                              t.at("session_id").get<std::string>(), t.at("used").get<bool>()};
      }
    } catch (const json::exception& e) {
      return std::unexpected(fmt::format("{} is damaged ({}); remove it to start afresh", state_file_.string(), e.what()));
    }
  }

  // The demo user comes first, then the extra users. Every listed user is found by lowercased
  // email or created, and gets a new salt, hash and username on each load, so changed passwords
  // take effect at restart. Library and sessions are kept. If an email appears twice, the later
  // entry's password and username win.
  std::vector<ExtraUser> wanted{{kDemoEmail, kDemoPassword, kDemoUsername}};
  wanted.insert(wanted.end(), extra.begin(), extra.end());
  for (const auto& w : wanted) {
    User* user = find_user_by_email(w.email);
    if (!user) {
      User u;
      // The demo user gets a fixed id and creation time; any other new user gets a random UUID and
      // the current time.
      u.id = lower(w.email) == kDemoEmail ? std::string(kDemoUserId) : random_uuid();
      u.email = lower(w.email);
      u.created_at = lower(w.email) == kDemoEmail ? std::string("2024-03-01T09:30:00+00:00") : service_time(unix_now());
      users_.push_back(std::move(u));
      // The pointer into users_ is used right away, before any later push_back could move the
      // vector.
      user = &users_.back();
    }
    user->password_salt = random_hex(8);
    user->password_hash = password_hash(user->password_salt, w.password);
    user->username = w.username;
  }
  // The state is saved even when the file loaded unchanged, because the salts and hashes are new
  // on every load.
  save();
  return {};
}

AccountService::User* AccountService::find_user_by_id(const std::string& id) {
  for (auto& u : users_) {
    if (u.id == id) return &u;
  }
  return nullptr;
}

// Emails are stored lowercased, so lowering the query makes the lookup case-insensitive.
AccountService::User* AccountService::find_user_by_email(const std::string& email) {
  const std::string wanted = lower(email);
  for (auto& u : users_) {
    if (u.email == wanted) return &u;
  }
  return nullptr;
}

AccountService::LibraryGame* AccountService::find_game(User& user, const std::string& game_id) {
  for (auto& g : user.library) {
    if (g.game_id == game_id) return &g;
  }
  return nullptr;
}

// The caller must hold mutex_. A failed write is only logged: memory keeps the change and the
// request still succeeds, but a restart would lose it.
void AccountService::save() {
  json users = json::array();
  for (const auto& u : users_) {
    json library = json::array();
    for (const auto& g : u.library) {
      library.push_back(json{{"game_id", g.game_id},
                             {"added_at", g.added_at},
                             {"playtime_seconds", g.playtime_seconds},
                             {"last_played", g.last_played ? json(*g.last_played) : json(nullptr)},
                             {"unlocked", g.unlocked}});
    }
    users.push_back(json{{"id", u.id},
                         {"email", u.email},
                         {"password_salt", u.password_salt},
                         {"password_hash", u.password_hash},
                         {"username", u.username},
                         {"created_at", u.created_at},
                         {"library", std::move(library)},
                         {"sessions", u.sessions}});
  }
  json tokens = json::object();
  for (const auto& [token, t] : refresh_tokens_) {
    tokens[token] = json{{"user_id", t.user_id}, {"session_id", t.session_id}, {"used", t.used}};
  }
  const json state{{"users", std::move(users)}, {"refresh_tokens", std::move(tokens)}};
  if (auto w = write_file_atomic(state_file_, state.dump(2)); !w) {
    std::cerr << "local-shop: account state not saved: " << w.error() << std::endl;
  }
}

// The access token expires token_lifetime_ seconds later on the steady clock, while expires_at
// reports wall-clock time. The refresh token starts unused and shares the session id, so a
// rotation keeps the session.
Reply AccountService::issue(User& user, const std::string& session_id) {
  const std::string access = "lsat." + random_hex(24);
  const std::string refresh = random_hex(12);
  access_tokens_[access] =
      AccessToken{user.id, session_id, std::chrono::steady_clock::now() + std::chrono::seconds(token_lifetime_)};
  refresh_tokens_[refresh] = RefreshToken{user.id, session_id, false};
  save();
  return Reply{200, json{{"access_token", access},
                         {"token_type", "bearer"},
                         {"expires_in", token_lifetime_},
                         {"expires_at", unix_now() + token_lifetime_},
                         {"refresh_token", refresh},
                         {"user", json{{"id", user.id}, {"aud", "authenticated"}, {"email", user.email}}}}};
}

Reply AccountService::token(const std::string& grant_type, const std::string& body) {
  std::lock_guard lock(mutex_);
  // An invalid body parses as discarded, which string_at turns into null, so the request ends as
  // validation_failed.
  const json args = json::parse(body, nullptr, false);
  if (grant_type == "password") {
    const std::string* email = string_at(args, "email");
    const std::string* password = string_at(args, "password");
    if (!email || !password) return error_auth(400, "validation_failed", "missing email or password");
    User* user = find_user_by_email(*email);
    // An unknown email and a wrong password give the same error.
    if (!user || password_hash(user->password_salt, *password) != user->password_hash)
      return error_auth(400, "invalid_credentials", "Invalid login credentials");
    // Each password sign-in opens a new session id.
    return issue(*user, random_uuid());
  }
  // Refresh tokens are single-use: the token is marked used and a new pair is issued under the
  // same session. Presenting it again gives refresh_token_already_used. A token whose user no
  // longer exists reads as not found.
  if (grant_type == "refresh_token") {
    const std::string* token = string_at(args, "refresh_token");
    if (!token) return error_auth(400, "validation_failed", "missing refresh_token");
    const auto it = refresh_tokens_.find(*token);
    if (it == refresh_tokens_.end())
      return error_auth(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
    if (it->second.used)
      return error_auth(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
    User* user = find_user_by_id(it->second.user_id);
    if (!user) return error_auth(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
    it->second.used = true;
    return issue(*user, it->second.session_id);
  }
  return error_auth(400, "validation_failed", fmt::format("unsupported_grant_type: {}", grant_type));
}

// The caller holds mutex_. Expiry uses the steady clock, so wall-clock jumps do not matter: with a
// lifetime of 3600, the token fails from one hour after issue. An expired token is erased when it
// is checked.
std::expected<AccountService::Caller, Reply> AccountService::authenticate(const std::optional<std::string>& bearer) {
  if (!bearer) return std::unexpected(error_rest(401, "PGRST301", "JWT missing"));
  const auto it = access_tokens_.find(*bearer);
  if (it == access_tokens_.end()) return std::unexpected(error_rest(401, "PGRST301", "JWT invalid"));
  if (std::chrono::steady_clock::now() >= it->second.expires) {
    access_tokens_.erase(it);
    return std::unexpected(error_rest(401, "PGRST301", "JWT expired"));
  }
  User* user = find_user_by_id(it->second.user_id);
  if (!user) return std::unexpected(error_rest(401, "PGRST301", "JWT invalid"));
  return Caller{user, it->second.session_id};
}

// Removes every refresh token of the session, used ones included, and every access token of the
// session.
void AccountService::revoke_session(const std::string& session_id) {
  std::erase_if(refresh_tokens_, [&](const auto& kv) { return kv.second.session_id == session_id; });
  std::erase_if(access_tokens_, [&](const auto& kv) { return kv.second.session_id == session_id; });
}

Reply AccountService::logout(const std::optional<std::string>& bearer, const std::string& scope) {
  std::lock_guard lock(mutex_);
  auto caller = authenticate(bearer);
  // A missing, unknown or expired bearer is always answered as bad_jwt 401.
  if (!caller) return error_auth(401, "bad_jwt", "invalid JWT: unable to parse or verify signature");
  // "global" ends every session of the user, the current one included; "others" ends all but the
  // caller's. Session ids are gathered first so that revoke_session never erases from a map while
  // it is being iterated.
  if (scope == "global" || scope == "others") {
    std::set<std::string> sessions;
    for (const auto& [_, t] : refresh_tokens_) {
      if (t.user_id == caller->user->id) sessions.insert(t.session_id);
    }
    for (const auto& [_, t] : access_tokens_) {
      if (t.user_id == caller->user->id) sessions.insert(t.session_id);
    }
    for (const auto& s : sessions) {
      if (scope == "global" || s != caller->session_id) revoke_session(s);
    }
  } else if (scope.empty() || scope == "local") {
    revoke_session(caller->session_id);
  } else {
    return error_auth(400, "validation_failed", "scope must be local, global or others");
  }
  // The state is saved even when no token was removed.
  save();
  return Reply{204, std::nullopt};
}

Reply AccountService::profiles(const std::optional<std::string>& bearer, const std::optional<std::string>& select,
                               const std::optional<std::string>& id_filter) {
  std::lock_guard lock(mutex_);
  auto caller = authenticate(bearer);
  if (!caller) return caller.error();
  std::vector<std::string> columns;
  const std::string wanted = select.value_or("*");
  // The select list is split on commas; start <= size makes the last piece count too. For example,
  // "id,username" gives two columns and "*" gives three. An empty select or a trailing comma
  // yields an empty column name, which fails with 42703.
  for (size_t start = 0; start <= wanted.size();) {
    const size_t comma = std::min(wanted.find(',', start), wanted.size());
    const std::string col = wanted.substr(start, comma - start);
    if (col == "*") {
      columns.insert(columns.end(), {"id", "username", "created_at"});
    } else if (col == "id" || col == "username" || col == "created_at") {
      columns.push_back(col);
    } else {
      return error_rest(400, "42703", fmt::format("column profiles.{} does not exist", col));
    }
    start = comma + 1;
  }
  std::optional<std::string> only;
  if (id_filter) {
    // Only the eq. operator is understood. The id is lowercased and must be a UUID.
    if (id_filter->rfind("eq.", 0) != 0) return error_rest(400, "PGRST100", "failed to parse filter (only eq. is known)");
    only = lower(id_filter->substr(3));
    if (!is_uuid(*only))
      return error_rest(400, "22P02", fmt::format("invalid input syntax for type uuid: \"{}\"", id_filter->substr(3)));
  }
  json rows = json::array();
  // Row-level security: a user sees their own profile only.
  const User& u = *caller->user;
  // At most one row comes back: the caller's own. A filter naming another id gives an empty array
  // with status 200.
  if (!only || *only == u.id) {
    json row = json::object();
    for (const auto& c : columns) {
      // Columns were checked above, so anything that is neither id nor username is created_at.
      row[c] = c == "id" ? u.id : c == "username" ? u.username : u.created_at;
    }
    rows.push_back(std::move(row));
  }
  return Reply{200, rows};
}

Reply AccountService::rpc(const std::string& name, const std::optional<std::string>& bearer, const std::string& body) {
  std::lock_guard lock(mutex_);
  static const std::set<std::string> known{"launcher_add_to_library", "launcher_record_sessions",
                                           "launcher_unlock_achievements", "launcher_overview"};
  // An unknown function name gets a 404 before the bearer is checked, so the 404 comes even
  // without a token.
  if (!known.contains(name))
    return error_rest(404, "PGRST202", fmt::format("Could not find the function public.{} in the schema cache", name));
  auto caller = authenticate(bearer);
  if (!caller) return caller.error();
  // An empty body counts as an object with no arguments.
  const json args = body.empty() ? json::object() : json::parse(body, nullptr, false);
  if (args.is_discarded() || !args.is_object()) return error_rest(400, "PGRST102", "Empty or invalid json");
  User& user = *caller->user;
  if (name == "launcher_add_to_library") return add_to_library(user, args);
  if (name == "launcher_record_sessions") return record_sessions(user, args);
  if (name == "launcher_unlock_achievements") return unlock_achievements(user, args);
  // The only known name left at this point is launcher_overview.
  return overview(user);
}

Reply AccountService::add_to_library(User& user, const json& args) {
  const std::string* game_id = string_at(args, "p_game_id");
  // A missing p_game_id gets the same 404 shape as an unknown function.
  if (!game_id)
    return error_rest(404, "PGRST202",
                      "Could not find the function public.launcher_add_to_library(p_game_id) in the schema cache");
  if (!claimable_.contains(*game_id)) return error_rest(400, "P0001", "invalid_game_id");
  // Adding a game the user already owns changes nothing and still answers 204.
  if (!find_game(user, *game_id)) {
    user.library.push_back(LibraryGame{*game_id, service_time(unix_now()), 0, std::nullopt, {}});
    save();
  }
  return Reply{204, std::nullopt};
}

// Each item is judged on its own, and the first failing check names its reason. The reply lists
// the accepted ids and the rejected ones with reasons. Ids are lowercased, so a replay in other
// letter case is still recognised.
Reply AccountService::record_sessions(User& user, const json& args) {
  const auto it = args.find("p_sessions");
  if (it == args.end() || !it->is_array()) return error_rest(400, "22023", "p_sessions must be an array");
  json accepted = json::array();
  json rejected = json::array();
  const int64_t now = unix_now();
  bool changed = false;
  for (const auto& item : *it) {
    const std::string* id = string_at(item, "id");
    const json id_value = id ? json(*id) : json(nullptr);
    auto reject = [&](const char* reason) { rejected.push_back(json{{"id", id_value}, {"reason", reason}}); };
    if (!id || !is_uuid(*id)) {
      reject("invalid_id");
      continue;
    }
    const std::string sid = lower(*id);
    if (user.sessions.contains(sid)) {  // recorded before: accepted again, counted once
      accepted.push_back(sid);
      continue;
    }
    const std::string* game_id = string_at(item, "gameId");
    const std::string* kind = string_at(item, "kind");
    const std::string* started = string_at(item, "startedAt");
    const std::string* ended = string_at(item, "endedAt");
    LibraryGame* game = game_id ? find_game(user, *game_id) : nullptr;
    const auto start = started ? parse_rfc3339(*started) : std::nullopt;
    const auto end = ended ? parse_rfc3339(*ended) : std::nullopt;
    if (!game) {
      reject("not_in_library");
    } else if (!kind || (*kind != "play" && *kind != "import")) {
      reject("invalid_kind");
    } else if (!start || !end) {
      reject("invalid_time");
    } else if (*end < *start) {
      reject("negative_duration");
    } else if (*end - *start > kLongestSession) {
      reject("too_long");
    } else if (*end > now + kFutureSlack) {
      reject("in_future");
    } else {
      game->playtime_seconds += *end - *start;
      if (!game->last_played || *end > *game->last_played) game->last_played = *end;
      user.sessions.insert(sid);
      accepted.push_back(sid);
      changed = true;
    }
  }
  if (changed) save();
  return Reply{200, json{{"accepted", std::move(accepted)}, {"rejected", std::move(rejected)}}};
}

// Here "accepted" is a count, not a list of ids. An unlock that is already stored still counts as
// accepted and sets changed.
Reply AccountService::unlock_achievements(User& user, const json& args) {
  const auto it = args.find("p_unlocks");
  if (it == args.end() || !it->is_array()) return error_rest(400, "22023", "p_unlocks must be an array");
  uint64_t accepted = 0;
  json rejected = json::array();
  const int64_t now = unix_now();
  bool changed = false;
  for (const auto& item : *it) {
    const std::string* game_id = string_at(item, "gameId");
    const std::string* achievement = string_at(item, "achievementId");
    const std::string* at = string_at(item, "unlockedAt");
    auto reject = [&](const char* reason) {
      rejected.push_back(json{{"gameId", game_id ? json(*game_id) : json(nullptr)},
                              {"achievementId", achievement ? json(*achievement) : json(nullptr)},
                              {"reason", reason}});
    };
    LibraryGame* game = game_id ? find_game(user, *game_id) : nullptr;
    const auto when = at ? parse_rfc3339(*at) : std::nullopt;
    if (!game) {
      reject("not_in_library");
    } else if (!achievement || !valid_item_id(*achievement)) {
      reject("invalid_achievement_id");
    } else if (!when) {
      reject("invalid_time");
    } else if (*when > now + kFutureSlack) {
      reject("in_future");
    } else {
      auto [pos, inserted] = game->unlocked.emplace(*achievement, *when);
      // The earliest time is kept. With 1000 stored, an unlock at 900 replaces it, while one at
      // 1100 leaves 1000.
      if (!inserted && *when < pos->second) pos->second = *when;
      ++accepted;
      changed = true;
    }
  }
  if (changed) save();
  return Reply{200, json{{"accepted", accepted}, {"rejected", std::move(rejected)}}};
}

// Runs under the lock that rpc took. Times are written with service_time, and lastPlayedAt is null
// for a game that has never been played.
Reply AccountService::overview(User& user) const {
  json games = json::array();
  for (const auto& g : user.library) {
    json unlocked = json::object();
    for (const auto& [id, when] : g.unlocked) unlocked[id] = service_time(when);
    games.push_back(json{{"gameId", g.game_id},
                         {"addedAt", g.added_at},
                         {"playtimeSeconds", g.playtime_seconds},
                         {"lastPlayedAt", g.last_played ? json(service_time(*g.last_played)) : json(nullptr)},
                         {"unlocked", std::move(unlocked)}});
  }
  return Reply{200, json{{"games", std::move(games)}}};
}

}  // namespace shop
