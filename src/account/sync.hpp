// One synchronisation run of the open account: the clock offset from the service's Date, the
// queued adds one by one, sessions and unlocks in batches, then the overview and the profile.
// Every change goes through one commit rule: nothing is written once another account (or none)
// is open.
//
// Blocks on the network: worker threads only, and only inside `sync_once`, which holds the sync
// lock. The run takes the account lock itself, never across a request.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "account/auth.hpp"
#include "account/error.hpp"
#include "account/service.hpp"

namespace forge::account {

// Sessions and unlocks go up in batches of at most this many entries.
inline constexpr size_t kUploadBatchSize = 500;

// The text to send for a stored time: unchanged when the offset is 0 or the text is not RFC 3339;
// otherwise the instant minus `clock_offset` seconds in UTC, whole seconds, "Z".
std::string shift_timestamp(std::string_view stored, int64_t clock_offset);

// Local clock minus the service's clock in whole seconds (truncated toward zero), or 0 when the
// two differ by 60 s or less.
int64_t clock_offset_between(std::chrono::system_clock::time_point local_now, std::chrono::sys_seconds server_now);

// Wraps an authenticated call: a valid access token for `user_id`, the call, and after
// SessionExpired one forced refresh and exactly one more call.
template <class T>
std::expected<T, AccountError> call_with_token(
    AccountService& service, std::string_view user_id,
    const std::function<std::expected<T, AccountError>(const std::string& access_token)>& call);

// The run; success or the AccountError of the step that ended it.
std::expected<void, AccountError> run_sync(AccountService& service);

// ---------------------------------------------------------------------------------------------

template <class T>
std::expected<T, AccountError> call_with_token(
    AccountService& service, std::string_view user_id,
    const std::function<std::expected<T, AccountError>(const std::string& access_token)>& call) {
  auto token = ensure_access_token(service, user_id);
  if (!token) return std::unexpected(std::move(token.error()));
  auto first = call(*token);
  if (first || first.error().kind != AccountError::Kind::SessionExpired) return first;
  if (auto renewed = force_refresh(service); !renewed) return std::unexpected(std::move(renewed.error()));
  token = ensure_access_token(service, user_id);
  if (!token) return std::unexpected(std::move(token.error()));
  return call(*token);
}

}  // namespace forge::account
