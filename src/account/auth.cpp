#include "account/auth.hpp"

#include <limits>
#include <utility>

#include "account/api.hpp"
#include "common/time.hpp"

namespace forge::account {

using std::chrono::steady_clock;

steady_clock::time_point expiry_after(steady_clock::time_point now, uint64_t seconds) {
  using Period = steady_clock::period;
  static_assert(Period::num == 1, "the monotonic clock counts fractions of a second");
  constexpr uint64_t ticks_per_second = Period::den;
  using Rep = steady_clock::rep;
  static_assert(std::numeric_limits<Rep>::is_signed && sizeof(Rep) == sizeof(uint64_t));

  // Ticks left until the clock's largest instant, in unsigned arithmetic so nothing can wrap.
  const auto now_ticks = static_cast<uint64_t>(now.time_since_epoch().count());
  const uint64_t room = static_cast<uint64_t>(std::numeric_limits<Rep>::max()) - now_ticks;
  if (seconds > room / ticks_per_second) return steady_clock::time_point::max();
  const uint64_t ticks = now_ticks + seconds * ticks_per_second;
  return steady_clock::time_point(steady_clock::duration(static_cast<Rep>(ticks)));
}

std::expected<std::optional<std::string>, AccountError> load_stored_refresh_token(AccountService& service) {
  auto stored = service.credentials->load();
  if (!stored) return std::unexpected(AccountError::other(std::move(stored.error())));
  return std::move(*stored);
}

std::expected<void, AccountError> refresh_session(AccountService& service, std::optional<AuthSession>& slot,
                                                  std::string_view refresh_token) {
  auto grant = refresh_grant(service, refresh_token);
  if (!grant) {
    if (grant.error().kind == AccountError::Kind::SignedOut) {
      slot.reset();
      (void)service.credentials->remove();  // the session is gone either way
    }
    return std::unexpected(std::move(grant.error()));
  }
  // A store that refuses the new token keeps the older one; the session is renewed all the same.
  (void)service.credentials->save(grant->refresh_token);
  const auto expires_at = expiry_after(clock().now_mono(), grant->expires_in);
  slot = AuthSession{std::move(grant->access_token), std::move(grant->refresh_token), std::move(grant->user_id),
                     std::move(grant->email), expires_at};
  return {};
}

namespace {

// The token for a renewal: the session's, else the stored one. Caller holds the session lock.
std::expected<std::string, AccountError> renewal_token(AccountService& service) {
  if (service.session) return service.session->refresh_token;
  auto stored = load_stored_refresh_token(service);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored) return std::unexpected(AccountError::signed_out());
  return std::move(**stored);
}

}  // namespace

std::expected<std::string, AccountError> ensure_access_token(AccountService& service, std::string_view expected_user_id) {
  std::string access_token;
  std::string user_id;
  {
    std::lock_guard lock(service.session_lock);
    const auto now = clock().now_mono();
    const bool usable = service.session && service.session->expires_at - kRenewMargin > now;
    if (!usable) {
      auto token = renewal_token(service);
      if (!token) return std::unexpected(std::move(token.error()));
      if (auto renewed = refresh_session(service, service.session, *token); !renewed)
        return std::unexpected(std::move(renewed.error()));
    }
    access_token = service.session->access_token;
    user_id = service.session->user_id;
  }
  if (user_id != expected_user_id) return std::unexpected(AccountError::signed_out());
  return access_token;
}

std::expected<void, AccountError> force_refresh(AccountService& service) {
  std::lock_guard lock(service.session_lock);
  auto token = renewal_token(service);
  if (!token) return std::unexpected(std::move(token.error()));
  return refresh_session(service, service.session, *token);
}

std::expected<void, std::string> sign_out_remote(AccountService& service, std::optional<uint64_t> unless_changed_from) {
  std::lock_guard lock(service.session_lock);
  // A sign-in has started since: the session and the stored token are, or are about to be, its own.
  if (unless_changed_from && service.open_account_changes != *unless_changed_from) return {};
  std::optional<AuthSession> ended = std::exchange(service.session, std::nullopt);
  if (ended) {
    // Whatever the service answers, the session is over here.
    (void)send_request(service, prepare_request(service, "POST", "/auth/v1/logout?scope=local", ended->access_token,
                                                std::nullopt, kSignOutTimeout));
  }
  return service.credentials->remove();
}

}  // namespace forge::account
