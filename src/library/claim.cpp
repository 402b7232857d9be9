/*
 * Queues an "add" for a game in the open account's store while the account lock is held. Once the
 * lock is released, it wakes the account loop, emits the account events and returns the whole
 * library.
 */
#include "library/claim.hpp"

#include <algorithm>
#include <mutex>

#include "account/queue.hpp"
#include "account/status.hpp"
#include "common/time.hpp"

namespace forge::library {

std::expected<std::vector<account::LibraryEntry>, std::string> claim_game(account::AccountService& service,
                                                                         const std::string& game_id) {
  {
    // One lock covers the open-account check, the ownership test and the queue write, so the store
    // cannot change between them.
    std::lock_guard lock(service.open_account_lock);
    if (!service.open_account) return std::unexpected(std::string(kSignInFirstText));
    account::AccountStore& store = *service.open_account;
    // Owned on the server or already queued: nothing more to queue.
    const auto library = account::build_library(store);
    const bool owned = std::any_of(library.begin(), library.end(),
                                   [&](const account::LibraryEntry& e) { return e.gameId == game_id; });
    if (!owned) {
      const account::Pending add{account::Pending::Add{game_id, now_utc_text()}};
      if (auto queued = account::enqueue_pending(store, {add}); !queued) return std::unexpected(queued.error());
    }
  }
  // This runs only after the lock scope closes; the early returns above skip the wake and the
  // events.
  service.wake.notify();
  account::emit_account_changes(service);
  return account::library_snapshot(service);
}

}  // namespace forge::library
