/*
 * Runs the account commands, each answering compact JSON text or a German rejection. login gets a
 * password grant under the session lock and stores the refresh token. It then installs the user's
 * account under the account lock and synchronises once. logout ends the session locally before
 * remotely and reports a failed token removal last. open_account_changes is bumped whenever the
 * open account changes, which lets a pending remote sign-out see that a sign-in began after it.
 */
#include "account/commands.hpp"

#include <mutex>
#include <optional>
#include <utility>

#include "account/api.hpp"
#include "account/auth.hpp"
#include "account/legacy_import.hpp"
#include "account/library.hpp"
#include "account/status.hpp"
#include "common/text.hpp"
#include "common/time.hpp"
#include "platform/credential_store.hpp"

namespace forge::account {

namespace {

// Takes the account lock for itself; no open store counts as nothing unsent.
bool has_unsent_entries(AccountService& service) {
  std::lock_guard lock(service.open_account_lock);
  return service.open_account && !service.open_account->queue.empty();
}

// Opens, imports into and installs the signed-in user's account. The caller holds the account lock.
std::expected<void, std::string> install_signed_in_account(AccountService& service, const TokenGrant& grant) {
  std::optional<AccountStore>& open = service.open_account;
  // Another user's store is taken out and the counter bumped before its files are cleared with the
  // unsent queue kept. A failed clearing returns with no store open.
  if (open && open->info.user_id != grant.user_id) {
    AccountStore other = std::move(*open);
    open.reset();
    ++service.open_account_changes;
    if (auto closed = clear_account_files(std::move(other), /*keep_queue=*/true); !closed) return closed;
  }

  auto opened = open_account_store(service.data_dir, AccountInfo{grant.user_id, grant.email, std::nullopt, std::nullopt});
  if (!opened) return std::unexpected(std::move(opened.error()));

  // The same user's open store may hold entries its last queue write could not save; memory is
  // the newer state, so it carries over (and is written again, a failure keeping it in memory).
  if (open && opened->queue != open->queue) {
    opened->queue = open->queue;
    (void)save_queue(opened->account_dir, opened->queue);
  }

  // A failed import returns before installing, leaving `open` as the steps above left it.
  if (auto imported = import_legacy_library(service, *opened); !imported) return imported;

  open = std::move(*opened);
  ++service.open_account_changes;
  return {};
}

}  // namespace

CommandResult account_status(AccountService& service) { return serialize_account_status(status_snapshot(service)); }

CommandResult get_library(AccountService& service) { return serialize_library(library_snapshot(service)); }

CommandResult login(AccountService& service, std::string_view email, std::string_view password) {
  const std::string_view address = text::trim(email);

  // Counted before the session changes: a rejected run's sign-out that has not ended the old
  // session yet leaves this one alone.
  {
    std::lock_guard lock(service.open_account_lock);
    ++service.open_account_changes;
  }

  std::optional<TokenGrant> grant;
  {
    std::lock_guard lock(service.session_lock);
    auto granted = password_grant(service, address, password);
    if (!granted) return std::unexpected(account_error_text(granted.error()));
    // A refused save clears the session slot, an earlier session too, and answers the store's
    // fixed text rather than the grant.
    if (auto saved = service.credentials->save(granted->refresh_token); !saved) {
      service.session.reset();
      return std::unexpected(std::string(platform::kCredentialNotSavedText));
    }
    service.session = AuthSession{granted->access_token, granted->refresh_token, granted->user_id, granted->email,
                                  expiry_after(clock().now_mono(), granted->expires_in)};
    grant = std::move(*granted);
  }
  service.online = true;

  {
    std::lock_guard lock(service.open_account_lock);
    if (auto installed = install_signed_in_account(service, *grant); !installed)
      return std::unexpected(std::move(installed.error()));
  }

  (void)sync_once(service);
  emit_account_changes(service);
  return serialize_account_status(status_snapshot(service));
}

CommandResult logout(AppState& state, bool force) {
  {
    std::lock_guard lock(state.running.mutex);
    if (state.running.value) return std::unexpected(std::string(kGameStillRunningText));
  }
  AccountService& service = *state.account;

  // With `force` the queue is not looked at. Otherwise one synchronisation runs and the check
  // repeats on its result.
  if (!force && has_unsent_entries(service)) {
    (void)sync_once(service);
    if (has_unsent_entries(service)) return std::unexpected(std::string(kUnsentText));
  }
  sign_out_locally(service, /*keep_queue=*/false);

  // No `unless_changed_from` is passed, so whatever session is open now is ended.
  auto removed = sign_out_remote(service);
  // Changes are emitted before the removal result is checked, so listeners hear of the sign-out
  // even when deleting the stored token fails.
  emit_account_changes(service);
  if (!removed) return std::unexpected(std::move(removed.error()));
  return std::string("null");
}

CommandResult sync_now(AccountService& service) {
  // A user who is not signed in is refused before any request, and sync errors are worded by
  // account_error_text.
  if (!status_snapshot(service).signedIn) return std::unexpected(std::string(kSignInFirstText));
  auto synced = sync_once(service);
  if (!synced) return std::unexpected(account_error_text(synced.error()));
  return serialize_library(library_snapshot(service));
}

}  // namespace forge::account
