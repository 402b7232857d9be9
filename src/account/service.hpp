// The account side of AppState: one shared object, built once at start and kept until the
// process ends, that every account operation works on.
//
// Locks, all plain std::mutex:
//   - `session_lock` guards `session`; held by worker threads across a token request (refresh,
//     sign-in) and across the sign-out request. The UI thread never takes it.
//   - `open_account_lock` guards `open_account`; short sections only, never across a request.
//     The account's file writes happen while it is held.
//   - `sync_lock` is held for a whole synchronisation run (and the sign-out that may follow).
//   - `last_status_lock` guards `last_status`; held while "account-changed" is sent.
// Order: `sync_lock` before `session_lock` and before `open_account_lock`; `session_lock` and
// `open_account_lock` are never held together, nor `open_account_lock` and `last_status_lock`.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "account/status.hpp"
#include "account/store.hpp"
#include "common/http.hpp"
#include "platform/app.hpp"
#include "platform/credential_store.hpp"
#include "platform/task.hpp"

namespace forge::account {

// The signed-in user's tokens, in memory only.
struct AuthSession {
  std::string access_token;
  std::string refresh_token;
  std::string user_id;
  std::string email;  // empty when the token answer had none
  std::chrono::steady_clock::time_point expires_at;  // monotonic; saturates for huge lifetimes
};

// The host's application handle, settable once and read without a lock. Held weakly: the
// application owns (through its state) the service that holds this slot, so a strong handle here
// would be a cycle that keeps both alive for ever.
class AppHandleSlot {
 public:
  // True when this call set the handle; once set, later handles are dropped.
  bool set(platform::AppHandle handle);
  // Null until set, and once the application is gone.
  platform::AppHandle get() const;

 private:
  std::atomic<std::weak_ptr<platform::App>> value_;
};

class AccountService {
 public:
  AccountService(std::shared_ptr<http::Client> http_client, std::string base_url, std::string service_key,
                 std::shared_ptr<platform::CredentialStore> credentials, std::filesystem::path data_dir,
                 std::optional<AccountStore> open_account);

  AccountService(const AccountService&) = delete;
  AccountService& operator=(const AccountService&) = delete;

  // Fixed after construction; read without a lock.
  const std::shared_ptr<http::Client> http_client;  // the account client (10 s connect, 30 s per request)
  const std::string base_url;                       // https origin, no trailing slash
  const std::string service_key;                    // sent as "apikey"
  const std::shared_ptr<platform::CredentialStore> credentials;

  std::mutex session_lock;
  std::optional<AuthSession> session;  // guarded by session_lock

  const std::filesystem::path data_dir;

  std::mutex open_account_lock;
  std::optional<AccountStore> open_account;  // guarded by open_account_lock
  // Counts every change of which store is open (sign-in, sign-out, the account loop's adoption);
  // a sign-in counts once more when it starts, before its session is set. Changed only under
  // open_account_lock; a step that waited outside the lock compares it to learn whether the
  // account was replaced meanwhile, even by the same user. Atomic, so that a step holding the
  // session lock can read it too.
  std::atomic<uint64_t> open_account_changes{0};

  std::mutex sync_lock;

  platform::WakeSignal wake;  // keeps at most one pending wake

  AppHandleSlot app_handle;  // set when the account loop starts

  std::mutex last_status_lock;
  std::optional<AccountStatus> last_status;  // guarded by last_status_lock

  std::atomic<bool> online{true};
};

}  // namespace forge::account
