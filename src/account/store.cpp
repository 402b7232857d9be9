#include "account/store.hpp"

namespace forge::account {

std::optional<AccountStore> load_account_store(const std::filesystem::path&) { return std::nullopt; }

}  // namespace forge::account
