// The open account in memory and its files in the folder `accounts` of the data folder:
// `current.json` (which account is open) and, per account, `overview.json` (the last server
// overview) beside the queue files of queue.hpp.
//
// Every JSON file of an account is written whole and pretty into "<name>.json.tmp", then moved
// over the target; one that is missing, unreadable or breaks its record's rules reads as empty
// and is left as it is until the next write replaces it.
//
// Plain blocking functions without locks; the AccountService decides when they run.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "account/queue.hpp"
#include "common/json.hpp"

namespace forge::account {

// The file `current.json`.
struct AccountInfo {
  std::string user_id;
  std::string email;
  std::optional<std::string> username;
  std::optional<std::string> member_since;
  bool operator==(const AccountInfo&) const = default;
};

// One game of the account's library as the service reports it.
struct ServerGame {
  std::string gameId;
  std::string addedAt;
  int64_t playtimeSeconds = 0;
  std::optional<std::string> lastPlayedAt;
  std::map<std::string, std::string> unlocked;  // achievement id -> unlock time text
  bool operator==(const ServerGame&) const = default;
};

// The file `overview.json` and the answer of the overview call.
struct Overview {
  std::vector<ServerGame> games;
  bool operator==(const Overview&) const = default;
};

struct AccountStore {
  AccountInfo info;
  std::vector<ServerGame> overview_games;
  std::vector<Pending> queue;  // oldest first
  std::filesystem::path accounts_dir;  // <data>/accounts
  std::filesystem::path account_dir;   // <data>/accounts/<user_id>
};

// The start-up reading: the account named by `current.json` when its user id passes the id
// rule, with its overview and queue. Creates and writes nothing.
std::optional<AccountStore> load_account_store(const std::filesystem::path& data_dir);

// Opens (and creates) the account's folder, picks up what the same user left there, and writes
// `current.json`. A bad user id fails with the id rule's message before anything is touched.
std::expected<AccountStore, std::string> open_account_store(const std::filesystem::path& data_dir, AccountInfo info);

// Closes the account's files; the store is consumed whatever the outcome. With `keep_queue` and
// unsent entries the account folder stays with a freshly written `queue.json`; `current.json`
// goes in every case; an empty `accounts` folder is removed.
std::expected<void, std::string> clear_account_files(AccountStore store, bool keep_queue);

// Writes `info` to `current.json`.
std::expected<void, std::string> save_current_account(const AccountStore& store);

// Replaces the overview games (in memory first, kept when the write fails) and writes `overview.json`.
std::expected<void, std::string> save_overview(AccountStore& store, std::vector<ServerGame> games);

// Never fails: a missing, unreadable or faulty file gives no games.
std::vector<ServerGame> read_overview(const std::filesystem::path& path);

// Outcome of a removal: success and "not found" give nothing, anything else "Dateifehler: {}".
std::expected<void, std::string> file_error_text(const std::error_code& outcome);

}  // namespace forge::account

namespace forge::json {

template <>
struct Record<account::AccountInfo> {
  static constexpr std::string_view name = "AccountInfo";
  static constexpr auto fields = std::make_tuple(
      field("user_id", &account::AccountInfo::user_id), field("email", &account::AccountInfo::email),
      field("username", &account::AccountInfo::username), field("member_since", &account::AccountInfo::member_since));
};

template <>
struct Record<account::ServerGame> {
  static constexpr std::string_view name = "ServerGame";
  static constexpr bool trailing_defaults_optional = true;
  static constexpr auto fields = std::make_tuple(
      field("gameId", &account::ServerGame::gameId), field("addedAt", &account::ServerGame::addedAt),
      field("playtimeSeconds", &account::ServerGame::playtimeSeconds),
      field("lastPlayedAt", &account::ServerGame::lastPlayedAt),
      defaulted("unlocked", &account::ServerGame::unlocked));
};

template <>
struct Record<account::Overview> {
  static constexpr std::string_view name = "Overview";
  static constexpr auto fields = std::make_tuple(field("games", &account::Overview::games));
};

}  // namespace forge::json
