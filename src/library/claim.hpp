// Claiming a game into the signed-in account's library: one queued "add" that the account loop
// uploads later, so a claim works offline and shows in the library at once.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "account/library.hpp"
#include "account/service.hpp"

namespace forge::library {

inline constexpr std::string_view kSignInFirstText = "Bitte melde dich zuerst an.";

// For a game id that has passed the claim check. Under the account lock: no open account gives
// "Bitte melde dich zuerst an."; a game not yet in the library gets one queued add (a failed
// queue write gives its "Dateifehler: {}", the add stays queued in memory, and nothing else
// happens). Then, without the lock: wakes the account loop, sends the account events and gives
// the whole library. Runs on the UI thread; the only file work is the queue write.
std::expected<std::vector<account::LibraryEntry>, std::string> claim_game(account::AccountService& service,
                                                                         const std::string& game_id);

}  // namespace forge::library
