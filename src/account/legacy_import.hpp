// The one-time import of the library that the launcher kept locally before accounts existed
// (`library.json` in the data folder): its games, play times and unlocks become queued entries
// of the account that signs in, and the file is renamed to `library-before-accounts.json`.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "account/store.hpp"
#include "common/uuid.hpp"

namespace forge::account {

class AccountService;

inline constexpr std::string_view kLegacyLibraryFile = "library.json";
inline constexpr std::string_view kImportedLibraryFile = "library-before-accounts.json";

// The session id of a game's imported play time: name-based (SHA-1) in a fixed namespace, so the
// same game always gives the same id.
Uuid import_session_id(std::string_view game_id);

// Queues the file's content on `store` (which `login` is about to install, under the account
// lock) and renames the file. No file: success, nothing changes. An unreadable or unparsable file
// queues nothing and is renamed all the same. Failure: the queue write's or the rename's
// "Dateifehler: {}".
std::expected<void, std::string> import_legacy_library(const AccountService& service, AccountStore& store);

}  // namespace forge::account
