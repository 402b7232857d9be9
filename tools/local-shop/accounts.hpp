// The account service: users, sign-in with rotating refresh tokens, sign-out, profiles and the
// launcher's remote procedures, with every user's library, play time and unlocks kept in one
// JSON file. Transport-free: the server hands in what it read and sends back the Reply.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "options.hpp"

namespace shop {

inline constexpr const char* kDemoEmail = "demo@tolvara.test";
inline constexpr const char* kDemoPassword = "tolvara-demo";
inline constexpr const char* kDemoUsername = "Demo";
inline constexpr const char* kDemoUserId = "7d5f0c3e-2b4a-4c1e-9f6d-1a2b3c4d5e6f";

struct Reply {
  int status = 200;
  std::optional<nlohmann::json> body;  // none: an empty body
};

class AccountService {
 public:
  // `claimable` are the game ids that can be added to a library.
  AccountService(std::filesystem::path state_file, int64_t token_lifetime, std::set<std::string> claimable);

  // Reads the state file (a missing one starts empty), adds the demo account and `users` (an
  // existing e-mail keeps its library and gets the given password and name), and writes it back.
  std::expected<void, std::string> load(const std::vector<ExtraUser>& users);

  Reply token(const std::string& grant_type, const std::string& body);
  Reply logout(const std::optional<std::string>& bearer, const std::string& scope);
  Reply profiles(const std::optional<std::string>& bearer, const std::optional<std::string>& select,
                 const std::optional<std::string>& id_filter);
  Reply rpc(const std::string& name, const std::optional<std::string>& bearer, const std::string& body);

 private:
  struct LibraryGame {
    std::string game_id;
    std::string added_at;
    int64_t playtime_seconds = 0;
    std::optional<int64_t> last_played;  // Unix seconds
    std::map<std::string, int64_t> unlocked;  // achievement id -> Unix seconds
  };
  struct User {
    std::string id;
    std::string email;
    std::string password_salt;
    std::string password_hash;
    std::string username;
    std::string created_at;
    std::vector<LibraryGame> library;
    std::set<std::string> sessions;  // ids of recorded play sessions
  };
  struct RefreshToken {
    std::string user_id;
    std::string session_id;
    bool used = false;
  };
  struct AccessToken {
    std::string user_id;
    std::string session_id;
    std::chrono::steady_clock::time_point expires;
  };
  struct Caller {
    User* user;
    std::string session_id;
  };

  Reply issue(User& user, const std::string& session_id);
  std::expected<Caller, Reply> authenticate(const std::optional<std::string>& bearer);
  User* find_user_by_id(const std::string& id);
  User* find_user_by_email(const std::string& email);
  LibraryGame* find_game(User& user, const std::string& game_id);
  void revoke_session(const std::string& session_id);
  void save();

  Reply add_to_library(User& user, const nlohmann::json& args);
  Reply record_sessions(User& user, const nlohmann::json& args);
  Reply unlock_achievements(User& user, const nlohmann::json& args);
  Reply overview(User& user) const;

  std::mutex mutex_;
  std::filesystem::path state_file_;
  int64_t token_lifetime_;
  std::set<std::string> claimable_;
  std::vector<User> users_;
  std::map<std::string, RefreshToken> refresh_tokens_;
  std::map<std::string, AccessToken> access_tokens_;
};

}  // namespace shop
