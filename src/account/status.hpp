// The account state as the pages see it, the account events, and the account loop's entry
// points (bodies in status.cpp and loop.cpp).
//
// `status_snapshot`, `serialize_account_status`, `emit_account_changes` and `sign_out_locally`
// never wait for the network and may be called from any thread (UI thread, tasks, exit
// watchers), but never while holding the account lock. `sync_once` blocks on the network:
// worker threads only.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "account/error.hpp"
#include "platform/app.hpp"

namespace forge::account {

class AccountService;

struct AccountStatus {
  bool signedIn = false;
  std::optional<std::string> username;
  std::optional<std::string> memberSince;
  bool online = true;
  uint64_t pending = 0;

  bool operator==(const AccountStatus&) const = default;
};

// The account loop synchronises at the latest this long after its last wait began.
inline constexpr std::chrono::seconds kSyncPeriod{300};

// Reads the online flag, then the open account under the account lock.
AccountStatus status_snapshot(AccountService& service);

// Compact JSON: signedIn, username, memberSince, online, pending (null for an absent text).
std::string serialize_account_status(const AccountStatus& status);

// Sends "account-changed" to all pages when the status differs from the one last sent (or none
// was sent yet), then "library-changed" with the library list, always. Does nothing before the
// account loop has been started. Never fails.
void emit_account_changes(AccountService& service);

// Closes the open account, if any: taken out under the account lock, its files closed outside it
// (`keep_queue`: unsent entries stay on disk). A file failure is dropped.
void sign_out_locally(AccountService& service, bool keep_queue);

// One synchronisation under the sync lock, with its effects: NoConnection marks the service
// offline, success online, SignedOut for the account that is still open signs out locally
// (keeping the queue) and remotely. Emits the account events afterwards. The result is the run's.
std::expected<void, AccountError> sync_once(AccountService& service);

// Keeps the application handle and starts the account loop as a task of its own; returns at
// once. Only the first call does anything. `period` is the longest wait between two
// synchronisations.
void start_account_service(const std::shared_ptr<AccountService>& service, platform::AppHandle app,
                           std::chrono::steady_clock::duration period = kSyncPeriod);

}  // namespace forge::account
