// The steps of the account loop (status.hpp has its entry points): the session restore at start
// and how its outcome is applied to the open account.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "account/service.hpp"

namespace forge::account {

enum class Restore { NoToken, Rejected, Failed, Restored };

struct RestoreOutcome {
  Restore kind = Restore::Failed;
  std::string user_id;  // Restored only
  std::string email;    // Restored only
};

// Under the session lock: the stored refresh token and one refresh with it. A store that cannot
// be read counts as Failed, like an unreachable service.
RestoreOutcome restore_session(AccountService& service);

// Applies the outcome: no token or a rejected one closes the account opened at start (keeping its
// unsent entries); another failure marks the service offline; a restored session opens the
// restored user's account in place of a different or missing one. Nothing of this touches an
// account that a sign-in or sign-out has put in place since `start_changes` was read (the value
// of `open_account_changes` before the restore began). True when a synchronisation should follow.
bool apply_restore(AccountService& service, const RestoreOutcome& restored, uint64_t start_changes);

// The account loop: restore, apply, synchronise once, emit, then wait for a wake or `period`
// and synchronise while an account is open. Never returns.
void account_service_task(std::shared_ptr<AccountService> service, std::chrono::steady_clock::duration period,
                          uint64_t start_changes);

}  // namespace forge::account
