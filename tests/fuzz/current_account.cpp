// accounts/current.json: the account that is open, read at start without any network.
#include "account/store.hpp"
#include "fuzz_support.hpp"

using namespace forge;
using account::AccountInfo;

namespace {

std::string written_file(const AccountInfo& info) {
  account::AccountStore store;
  store.info = info;
  store.accounts_dir = fuzz::fresh_dir("written") / "accounts";
  store.account_dir = store.accounts_dir / "unused";
  auto saved = account::save_current_account(store);
  fuzz::check(saved.has_value(), "an account that was read can be saved", saved ? "" : saved.error());
  return fuzz::read_back(store.accounts_dir / "current.json");
}

// The id rule, as the account folder's name needs it.
bool is_account_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  // The file may hold null (no account); anything else must be one AccountInfo.
  const auto nullable = json::read_text<std::optional<AccountInfo>>(text);
  const fuzz::RecordFile<AccountInfo> file{fuzz::strict_reader<AccountInfo>, written_file};
  const auto info = fuzz::check_record_file(file, text);
  if (nullable && !*nullable) {
    auto value = json::parse(text);
    fuzz::check(value && value->is_null(), "only the value null reads as no account", text);
  }
  if (nullable && *nullable) fuzz::check(info && **nullable == *info, "null aside, the same record", text);
  if (info) fuzz::check(nullable && *nullable && **nullable == *info, "an account record also reads as one", text);

  // At start: an account only for a user id that may name a folder, and then exactly that one.
  const auto dir = fuzz::fresh_dir("data");
  std::filesystem::create_directories(dir / "accounts");
  fuzz::write_file(dir / "accounts" / "current.json", text);
  const auto store = account::load_account_store(dir);
  const bool expected = info && is_account_id(info->user_id);
  fuzz::check(store.has_value() == expected, "an account opens exactly for a record with a valid user id", text);
  if (store) {
    fuzz::check(store->info == *info, "the opened account is the record read", text);
    fuzz::check(store->account_dir == dir / "accounts" / info->user_id && store->account_dir.parent_path() == store->accounts_dir,
                "the account folder lies directly in accounts", store->account_dir.string());
    fuzz::check(store->overview_games.empty() && store->queue.empty(), "no overview and no queue without their files");
  }
  return 0;
}
