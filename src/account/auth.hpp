// The session operations: the stored refresh token, renewing the session with the refresh
// grant, handing out a valid access token, and the remote sign-out.
//
// All of them block on the network and the credential store: worker threads only.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "account/error.hpp"
#include "account/service.hpp"

namespace forge::account {

// A session is renewed when its access token expires within this margin (or has expired).
inline constexpr std::chrono::seconds kRenewMargin{300};
// The sign-out request's own time limit.
inline constexpr std::chrono::milliseconds kSignOutTimeout{5000};

// `now` plus `seconds`, saturating at the clock's largest instant instead of overflowing.
std::chrono::steady_clock::time_point expiry_after(std::chrono::steady_clock::time_point now, uint64_t seconds);

// The credential store's token; a store failure becomes Other carrying its message.
std::expected<std::optional<std::string>, AccountError> load_stored_refresh_token(AccountService& service);

// Renews the session with the refresh grant. The caller holds `service.session_lock` and hands
// over `slot` (that is `service.session`). Success: the new token is stored (a failed save is
// dropped) and the slot replaced. SignedOut: slot cleared and the stored token removed (a failed
// removal is dropped). Any other failure leaves slot and stored token as they were.
std::expected<void, AccountError> refresh_session(AccountService& service, std::optional<AuthSession>& slot,
                                                  std::string_view refresh_token);

// A valid access token of `expected_user_id`: takes the session lock, reuses a session with more
// than 300 s left, else renews (with the session's refresh token, or the stored one). A session
// of another user gives SignedOut and is left as it is.
std::expected<std::string, AccountError> ensure_access_token(AccountService& service, std::string_view expected_user_id);

// Renews whatever the expiry; does not compare user ids.
std::expected<void, AccountError> force_refresh(AccountService& service);

// Takes the session out, whoever it belongs to, sends the sign-out request for it (5 s limit,
// outcome dropped) and removes the stored token; the result is the removal's message on failure.
// With `unless_changed_from`, nothing is done when `open_account_changes` has moved on from that
// value by the time the session lock is held: a sign-in that started meanwhile keeps its session
// and its stored token.
std::expected<void, std::string> sign_out_remote(AccountService& service,
                                                 std::optional<uint64_t> unless_changed_from = std::nullopt);

}  // namespace forge::account
