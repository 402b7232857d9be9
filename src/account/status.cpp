/*
 * Builds the account status the pages see and sends it as events. status_snapshot reads the
 * service, serialize_account_status turns the snapshot into compact JSON, and emit_account_changes
 * combines both. It sends account-changed only when the status differs from last_status, and it
 * sends library-changed on every call.
 */
#include "account/status.hpp"

#include <mutex>

#include "account/library.hpp"
#include "account/service.hpp"
#include "common/json.hpp"

namespace forge::account {

AccountStatus status_snapshot(AccountService& service) {
  AccountStatus status;
  // The flag is read before the account lock is taken, so it may be a moment older than the
  // account fields.
  status.online = service.online.load();
  std::lock_guard lock(service.open_account_lock);
  if (service.open_account) {
    status.signedIn = true;
    status.username = service.open_account->info.username;
    status.memberSince = service.open_account->info.member_since;
    // Counts every queued entry of any kind; with no account open it stays 0.
    status.pending = service.open_account->queue.size();
  }
  return status;
}

std::string serialize_account_status(const AccountStatus& status) {
  json::Writer w;
  w.begin_object();
  w.key("signedIn");
  w.boolean(status.signedIn);
  w.key("username");
  json::write(w, status.username);
  w.key("memberSince");
  json::write(w, status.memberSince);
  w.key("online");
  w.boolean(status.online);
  w.key("pending");
  w.unsigned_integer(status.pending);
  w.end_object();
  return w.take();
}

void emit_account_changes(AccountService& service) {
  const platform::AppHandle app = service.app_handle.get();
  if (!app) return;  // the account loop has not started: the pages hear nothing yet

  // Taken before the last-status lock, so concurrent emitters send in the order they get it.
  const AccountStatus status = status_snapshot(service);
  {
    std::lock_guard lock(service.last_status_lock);
    if (!service.last_status || *service.last_status != status) {
      service.last_status = status;
      app->host().emit("account-changed", serialize_account_status(status));
    }
  }
  // Sent outside the last-status lock and without any comparison, so every call repeats the
  // library list even when nothing changed.
  app->host().emit("library-changed", serialize_library(library_snapshot(service)));
}

}  // namespace forge::account
