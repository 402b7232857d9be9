// The account commands of the pages. Each gives the compact JSON text of its answer or the
// German rejection text. `login`, `logout` and `sync_now` block on the network and run as tasks;
// `account_status` and `get_library` are short reads for the UI thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "account/service.hpp"
#include "state/app_state.hpp"

namespace forge::account {

using CommandResult = std::expected<std::string, std::string>;

inline constexpr std::string_view kGameStillRunningText =
    "Beende zuerst das laufende Spiel, dann kannst du dich abmelden.";
inline constexpr std::string_view kUnsentText = "UNSENT";
inline constexpr std::string_view kSignInFirstText = "Bitte melde dich zuerst an.";

// The AccountStatus.
CommandResult account_status(AccountService& service);
// The library list.
CommandResult get_library(AccountService& service);

// Signs in with the password grant (the address trimmed), keeps the refresh token, opens the
// user's account (another user's is closed keeping its unsent entries; the same user's unsent
// entries carry over), imports the legacy library, synchronises once and answers the status.
CommandResult login(AccountService& service, std::string_view email, std::string_view password);

// Refused while a game runs. Without `force`, unsent entries get one synchronisation first and
// the call is refused with "UNSENT" when some remain. Otherwise signs out locally (the account
// folder goes), remotely, and deletes the stored token; answers null.
CommandResult logout(AppState& state, bool force);

// One synchronisation on request; the library list.
CommandResult sync_now(AccountService& service);

}  // namespace forge::account
