// The account loop and the synchronisation entry: session restore at start, adoption of the
// restored user's account, one synchronisation at once, then one per wake or per period.
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "account/auth.hpp"
#include "account/loop.hpp"
#include "account/service.hpp"
#include "account/status.hpp"
#include "account/sync.hpp"
#include "platform/task.hpp"

namespace forge::account {

namespace {

// Which account is open, and which opening of it.
struct OpenAccount {
  std::optional<std::string> user_id;
  uint64_t changes = 0;
};

OpenAccount open_account_now(AccountService& service) {
  std::lock_guard lock(service.open_account_lock);
  OpenAccount now;
  now.changes = service.open_account_changes;
  if (service.open_account) now.user_id = service.open_account->info.user_id;
  return now;
}

// Takes the open store out when `expected_changes` is none or still current; the files are
// closed outside the lock. Gives the change count that the close left behind (read in the same
// section), or none when the account had changed and nothing was done.
std::optional<uint64_t> close_open_account(AccountService& service, bool keep_queue,
                                           std::optional<uint64_t> expected_changes) {
  std::optional<AccountStore> closing;
  uint64_t changes = 0;
  {
    std::lock_guard lock(service.open_account_lock);
    if (expected_changes && *expected_changes != service.open_account_changes) return std::nullopt;
    if (service.open_account) {
      closing = std::exchange(service.open_account, std::nullopt);
      ++service.open_account_changes;
    }
    changes = service.open_account_changes;
  }
  if (closing) (void)clear_account_files(std::move(*closing), keep_queue);
  return changes;
}

}  // namespace

RestoreOutcome restore_session(AccountService& service) {
  std::lock_guard lock(service.session_lock);
  auto stored = load_stored_refresh_token(service);
  if (!stored) return {Restore::Failed, {}, {}};
  if (!*stored) return {Restore::NoToken, {}, {}};
  auto refreshed = refresh_session(service, service.session, **stored);
  if (!refreshed) {
    if (refreshed.error().kind == AccountError::Kind::SignedOut) return {Restore::Rejected, {}, {}};
    return {Restore::Failed, {}, {}};
  }
  return {Restore::Restored, service.session->user_id, service.session->email};
}

namespace {

// Opens the restored user's account in place of a different or missing one. Nothing is touched
// when the open account changed since `start_changes` (a sign-in or sign-out while the restore
// ran): that newer state wins. True when an account is open afterwards.
bool adopt_restored_account(AccountService& service, const RestoreOutcome& restored, uint64_t start_changes) {
  const OpenAccount before = open_account_now(service);
  if (before.changes != start_changes) return before.user_id.has_value();
  if (before.user_id == restored.user_id) return true;

  // The count is the one the close left behind: a sign-in that installs its account right after
  // the close is noticed below.
  const std::optional<uint64_t> after_close = close_open_account(service, /*keep_queue=*/true, start_changes);
  if (!after_close) return open_account_now(service).user_id.has_value();

  auto opened = open_account_store(service.data_dir, AccountInfo{restored.user_id, restored.email, std::nullopt, std::nullopt});
  if (!opened) return false;

  std::lock_guard lock(service.open_account_lock);
  if (service.open_account_changes != *after_close) {
    // A sign-in or sign-out came while ours was being opened; ours is dropped. Opening it
    // rewrote `current.json`, so it is written again for the account that stays, or removed
    // when none does.
    if (service.open_account)
      (void)save_current_account(*service.open_account);
    else
      (void)clear_account_files(std::move(*opened), /*keep_queue=*/true);
    return service.open_account.has_value();
  }
  service.open_account = std::move(*opened);
  ++service.open_account_changes;
  return true;
}

}  // namespace

bool apply_restore(AccountService& service, const RestoreOutcome& restored, uint64_t start_changes) {
  switch (restored.kind) {
    case Restore::NoToken:
    case Restore::Rejected:
      // The account opened from `current.json` has no session behind it; its unsent entries stay.
      close_open_account(service, /*keep_queue=*/true, start_changes);
      return false;
    case Restore::Failed:
      // Offline, unless a sign-in or sign-out has happened since and knows better.
      if (open_account_now(service).changes == start_changes) service.online = false;
      return false;
    case Restore::Restored:
      service.online = true;
      return adopt_restored_account(service, restored, start_changes);
  }
  return false;
}

void account_service_task(std::shared_ptr<AccountService> service, std::chrono::steady_clock::duration period,
                          uint64_t start_changes) {
  const RestoreOutcome restored = restore_session(*service);
  if (apply_restore(*service, restored, start_changes)) (void)sync_once(*service);
  emit_account_changes(*service);

  for (;;) {
    service->wake.wait_for(period);
    if (status_snapshot(*service).signedIn) (void)sync_once(*service);
  }
}

void sign_out_locally(AccountService& service, bool keep_queue) {
  close_open_account(service, keep_queue, std::nullopt);
}

std::expected<void, AccountError> sync_once(AccountService& service) {
  std::lock_guard sync(service.sync_lock);
  const OpenAccount before = open_account_now(service);
  auto result = run_sync(service);
  if (result) {
    service.online = true;
  } else if (result.error().kind == AccountError::Kind::NoConnection) {
    service.online = false;
  } else if (result.error().kind == AccountError::Kind::SignedOut) {
    // Only the account the run was for, and only while no sign-in has replaced it. The session
    // that ends with it may be another user's: one renewed from a token that user left stored.
    const OpenAccount after = open_account_now(service);
    if (before.user_id && after.user_id && *before.user_id == *after.user_id && before.changes == after.changes) {
      if (const auto closed = close_open_account(service, /*keep_queue=*/true, after.changes))
        (void)sign_out_remote(service, *closed);  // not when a sign-in has started meanwhile
    }
  }
  emit_account_changes(service);
  return result;
}

void start_account_service(const std::shared_ptr<AccountService>& service, platform::AppHandle app,
                           std::chrono::steady_clock::duration period) {
  // One loop per service: a later call keeps the first handle and starts nothing.
  if (!service->app_handle.set(std::move(app))) return;
  const uint64_t start_changes = open_account_now(*service).changes;
  platform::spawn_task("account-loop", [service, period, start_changes] {
    account_service_task(service, period, start_changes);
  });
}

}  // namespace forge::account
