/*
 * Runs one synchronisation of the open account against the service. run_sync snapshots the user id
 * and queue, then derives a clock offset from the health answer's Date. It sends adds one by one,
 * then sessions and unlocks in batches, and finally stores the overview and the profile. Every
 * request goes through call_with_token, and every write goes through commit, which rechecks under
 * the account lock that the same user is still open. A sign-out or account switch during a request
 * therefore ends the run as signed out, with nothing written.
 */
#include "account/sync.hpp"

#include <fmt/core.h>

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "account/api.hpp"
#include "account/uploads.hpp"
#include "common/json.hpp"
#include "common/time.hpp"

namespace forge::account {

namespace {

using std::chrono::floor;
using std::chrono::seconds;

constexpr std::string_view kNoValidDateText = "Die Antwort hat keine gültige Uhrzeit.";
constexpr std::string_view kInvalidGameId = "invalid_game_id";

using Change = std::function<std::expected<void, std::string>(AccountStore&)>;

// The commit rule: the change is made only while the run's account is still the open one; a
// file failure ends the run with its message.
std::expected<void, AccountError> commit(AccountService& service, const std::string& user_id, const Change& change) {
  std::lock_guard lock(service.open_account_lock);
  if (!service.open_account || service.open_account->info.user_id != user_id)
    return std::unexpected(AccountError::signed_out());
  if (auto done = change(*service.open_account); !done) return std::unexpected(AccountError::other(done.error()));
  return {};
}

// A remote procedure's body: one argument, its value already compact JSON.
std::string procedure_body(std::string_view argument, std::string_view value_json) {
  json::Writer w;
  w.begin_object();
  w.key(argument);
  // raw inserts the value unquoted, so it must already be JSON: argument p_game_id with value
  // "abc" gives {"p_game_id":"abc"}.
  w.raw(value_json);
  w.end_object();
  return w.take();
}

// Consecutive batches of at most `kUploadBatchSize` entries.
std::vector<std::vector<Pending>> batches_of(std::vector<Pending> entries) {
  std::vector<std::vector<Pending>> out;
  // With 1200 entries and a batch size of 500 this yields batches of 500, 500 and 200; an empty
  // list yields no batches, so no request is sent.
  for (size_t i = 0; i < entries.size(); i += kUploadBatchSize) {
    const size_t end = std::min(entries.size(), i + kUploadBatchSize);
    out.emplace_back(std::make_move_iterator(entries.begin() + static_cast<std::ptrdiff_t>(i)),
                     std::make_move_iterator(entries.begin() + static_cast<std::ptrdiff_t>(end)));
  }
  return out;
}

template <class Variant>
std::vector<Pending> entries_of(const std::vector<Pending>& queue) {
  std::vector<Pending> out;
  for (const Pending& p : queue)
    if (std::holds_alternative<Variant>(p.op)) out.push_back(p);
  return out;
}

// Removes the handled batch and logs its refusals (nothing is logged when the removal failed).
Change remove_and_log(const std::vector<Pending>& handled, const std::vector<std::string>& texts) {
  // The lambda captures by reference, so it must run while handled and texts still live; commit
  // calls it at once.
  return [&handled, &texts](AccountStore& store) -> std::expected<void, std::string> {
    if (auto removed = remove_handled(store, handled); !removed) return removed;
    return append_rejections(store.account_dir, texts);
  };
}

}  // namespace

std::string shift_timestamp(std::string_view stored, int64_t clock_offset) {
  if (clock_offset == 0) return std::string(stored);
  const auto parsed = timefmt::parse_rfc3339(stored);
  // A text that does not parse as RFC 3339 is sent unchanged rather than failing the batch.
  if (!parsed) return std::string(stored);
  // In whole seconds, so the shift cannot leave the range of the nanosecond clock.
  return timefmt::format_utc(timefmt::Seconds{floor<seconds>(*parsed) - seconds{clock_offset}});
}

int64_t clock_offset_between(std::chrono::system_clock::time_point local_now, std::chrono::sys_seconds server_now) {
  const auto local_s = floor<seconds>(local_now);
  const bool has_fraction = local_now != local_s;
  int64_t n = (local_s - server_now).count();
  if (n < 0 && has_fraction) ++n;  // truncate toward zero: -75.5 s give -75
  const int64_t magnitude = n < 0 ? -n : n;
  // Differences within 60 s count as none. Local 12:00:30 against server 12:00:00 gives 30, so 0.
  // Local 12:02:00 gives 120, so the sent times move back 120 s.
  return magnitude >= 61 ? n : 0;
}

std::expected<void, AccountError> run_sync(AccountService& service) {
  // 1. Snapshot: the user id and a copy of the queue; later entries wait for the next run.
  std::string user_id;
  std::vector<Pending> queue;
  {
    std::lock_guard lock(service.open_account_lock);
    // With no account open there is nothing to send, and the run succeeds without any request.
    if (!service.open_account) return {};
    user_id = service.open_account->info.user_id;
    queue = service.open_account->queue;
  }
  // Read before the health request, so the request's round trip lowers the measured offset by up
  // to its length.
  const auto local_now = clock().now_utc();

  // 2. Health and the clock offset.
  auto health = send_request(service, prepare_request(service, "GET", "/auth/v1/health"));
  if (!health) return std::unexpected(std::move(health.error()));
  const auto server_now =
      health->date ? timefmt::parse_rfc2822(*health->date) : std::optional<timefmt::Seconds>{};
  // A missing or unparsable Date header ends the run as a server error, since no offset can be
  // derived without it.
  if (!server_now) return std::unexpected(AccountError::server(std::string(kNoValidDateText)));
  const int64_t clock_offset = clock_offset_between(local_now, *server_now);

  // 3. Adds, one at a time.
  for (const Pending& entry : queue) {
    const auto* add = std::get_if<Pending::Add>(&entry.op);
    if (add == nullptr) continue;
    const std::string body = procedure_body("p_game_id", json::quote(add->game_id));
    auto added = call_with_token<json::Value>(service, user_id, [&](const std::string& token) {
      return call_rpc<json::Value>(service, token, "launcher_add_to_library", body);
    });
    // Each add is committed on its own, so an add that succeeded leaves the queue even when a
    // later add ends the run.
    const std::vector<Pending> handled{entry};
    if (added) {
      if (auto done = commit(service, user_id, [&](AccountStore& s) { return remove_handled(s, handled); }); !done)
        return done;
    } else if (added.error().kind == AccountError::Kind::Server && added.error().text == kInvalidGameId) {
      // Without this branch, a game id the server refuses as invalid would end every run. So the
      // add is dropped from the queue and logged instead.
      const std::vector<std::string> texts{fmt::format("Spiel {}: invalid_game_id", add->game_id)};
      if (auto done = commit(service, user_id, remove_and_log(handled, texts)); !done) return done;
    } else {
      // Any other failure ends the run, with this add and everything after it still queued.
      return std::unexpected(std::move(added.error()));
    }
  }

  // 4. Sessions in batches.
  for (const auto& batch : batches_of(entries_of<Pending::Session>(queue))) {
    const std::string body = procedure_body("p_sessions", session_items(batch, clock_offset));
    auto answer = call_with_token<SessionAnswer>(
        service, user_id, [&](const std::string& token) { return record_sessions(service, token, body); });
    if (!answer) return std::unexpected(std::move(answer.error()));
    // The whole batch is removed, rejected entries included; the rejections are only logged.
    const auto texts = session_rejection_texts(batch, *answer);
    if (auto done = commit(service, user_id, remove_and_log(batch, texts)); !done) return done;
  }

  // 5. Unlocks in batches.
  for (const auto& batch : batches_of(entries_of<Pending::Unlock>(queue))) {
    const std::string body = procedure_body("p_unlocks", unlock_items(batch, clock_offset));
    auto answer = call_with_token<UnlockAnswer>(
        service, user_id, [&](const std::string& token) { return unlock_achievements(service, token, body); });
    if (!answer) return std::unexpected(std::move(answer.error()));
    const auto texts = unlock_rejection_texts(*answer);
    if (auto done = commit(service, user_id, remove_and_log(batch, texts)); !done) return done;
  }

  // 6. Overview.
  auto overview = call_with_token<Overview>(
      service, user_id, [&](const std::string& token) { return fetch_overview(service, token); });
  if (!overview) return std::unexpected(std::move(overview.error()));
  if (auto done = commit(service, user_id,
                         [&](AccountStore& s) { return save_overview(s, std::move(overview->games)); });
      !done)
    return done;

  // 7. Profile: only a rejected session ends the run with a failure here.
  auto profile = call_with_token<ProfileRow>(
      service, user_id, [&](const std::string& token) { return fetch_profile(service, token, user_id); });
  if (!profile) {
    // A signed-out failure is passed on so sync_once can sign out; any other profile failure still
    // counts the run as successful.
    if (profile.error().kind == AccountError::Kind::SignedOut) return std::unexpected(std::move(profile.error()));
    return {};
  }
  // Both fields take the profile row's values as they come, then current.json is rewritten.
  return commit(service, user_id, [&](AccountStore& s) {
    s.info.username = profile->username;
    s.info.member_since = profile->created_at;
    return save_current_account(s);
  });
}

}  // namespace forge::account
