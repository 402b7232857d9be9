/*
 * Reads, creates and removes the account's files under the data folder's accounts directory.
 * load_account_store rebuilds the open account at start from current.json, and open_account_store
 * makes the account folder and records the new account. The save functions each rewrite one file
 * through write_json_file, and clear_account_files takes the account off disk. The readers turn
 * any fault into an empty result, while the writers return an error text.
 */
#include "account/store.hpp"

#include <utility>

#include "account/json_file.hpp"
#include "common/errors.hpp"

namespace forge::account {

namespace fs = std::filesystem;

namespace detail {

std::expected<void, std::string> write_json_file(const fs::path& dir, std::string_view name,
                                                 std::string_view pretty_json) {
  // The folder is made first so the atomic write has a place for its temporary file; a failure
  // returns the folder's error text unchanged.
  if (auto made = files::create_dirs(dir); !made) return made;
  return files::write_atomic(dir / name, pretty_json);
}

}  // namespace detail

namespace {

constexpr std::string_view kCurrentFile = "current.json";
constexpr std::string_view kOverviewFile = "overview.json";
constexpr std::string_view kQueueFile = "queue.json";

fs::path accounts_dir_of(const fs::path& data_dir) { return data_dir / "accounts"; }

}  // namespace

std::expected<void, std::string> file_error_text(const std::error_code& outcome) {
  // A missing file counts as removed, so clearing a file that is already gone gives no error.
  if (!outcome || outcome == std::errc::no_such_file_or_directory) return {};
  return std::unexpected(app_error_from_io(outcome));
}

std::vector<ServerGame> read_overview(const fs::path& path) {
  auto overview = detail::read_json_file<Overview>(path);
  if (!overview) return {};
  return std::move(overview->games);
}

std::optional<AccountStore> load_account_store(const fs::path& data_dir) {
  const fs::path accounts_dir = accounts_dir_of(data_dir);
  // The file may hold null, which reads as no account like any fault does.
  auto info = detail::read_json_file<std::optional<AccountInfo>>(accounts_dir / kCurrentFile);
  if (!info || !*info) return std::nullopt;
  // The user id becomes a folder name below accounts, so a file whose id fails the id rule reads
  // as no account.
  if (!validate_game_id((*info)->user_id)) return std::nullopt;

  AccountStore store;
  store.info = std::move(**info);
  store.accounts_dir = accounts_dir;
  store.account_dir = accounts_dir / store.info.user_id;
  store.overview_games = read_overview(store.account_dir / kOverviewFile);
  store.queue = read_pending_queue(store.account_dir / kQueueFile);
  return store;
}

std::expected<AccountStore, std::string> open_account_store(const fs::path& data_dir, AccountInfo info) {
  if (auto valid = validate_game_id(info.user_id); !valid) return std::unexpected(std::move(valid.error()));

  AccountStore store;
  store.accounts_dir = accounts_dir_of(data_dir);
  store.account_dir = store.accounts_dir / info.user_id;
  if (auto made = files::create_dirs(store.account_dir); !made) return std::unexpected(std::move(made.error()));

  store.overview_games = read_overview(store.account_dir / kOverviewFile);
  store.queue = read_pending_queue(store.account_dir / kQueueFile);
  store.info = std::move(info);
  // current.json is written last, after the folder exists; when that write fails the caller gets
  // the error and no store, while the created folder stays.
  if (auto saved = save_current_account(store); !saved) return std::unexpected(std::move(saved.error()));
  return store;
}

std::expected<void, std::string> save_current_account(const AccountStore& store) {
  return detail::write_json_file(store.accounts_dir, kCurrentFile, json::to_pretty(store.info));
}

std::expected<void, std::string> save_overview(AccountStore& store, std::vector<ServerGame> games) {
  store.overview_games = std::move(games);
  json::Writer w(json::Writer::Style::Pretty);
  w.begin_object();
  w.key("games");
  json::write(w, store.overview_games);
  w.end_object();
  return detail::write_json_file(store.account_dir, kOverviewFile, w.text());
}

std::expected<void, std::string> clear_account_files(AccountStore store, bool keep_queue) {
  bool keep_folder = false;
  // The write result is discarded: even when rewriting the queue fails, the folder is kept, so
  // whatever queue file was already there stays.
  if (keep_queue && !store.queue.empty()) {
    (void)save_queue(store.account_dir, store.queue);
    keep_folder = true;
  }

  std::error_code ec;
  // current.json goes before the account folder. A failure here returns with the folder intact, so
  // current.json never names a folder already removed.
  fs::remove(store.accounts_dir / kCurrentFile, ec);
  if (auto removed = file_error_text(ec); !removed) return removed;

  if (!keep_folder) {
    ec.clear();
    fs::remove_all(store.account_dir, ec);
    if (auto removed = file_error_text(ec); !removed) return removed;
  }

  // Only an empty folder goes; anything else about it is not our concern here.
  ec.clear();
  fs::remove(store.accounts_dir, ec);
  return {};
}

}  // namespace forge::account
