/*
 * Builds the request bodies and log lines for batched uploads. session_items and unlock_items turn
 * a batch into a compact JSON array with times shifted by the clock offset. record_sessions and
 * unlock_achievements post such an array to a named remote procedure. The rejection-text functions
 * turn the service's refusals into lines for the rejection log.
 */
#include "account/uploads.hpp"

#include <fmt/core.h>

#include "account/api.hpp"
#include "account/service.hpp"
#include "account/sync.hpp"

namespace forge::account {

namespace {

std::string_view or_unknown(const std::optional<std::string>& text) {
  // An absent id becomes "?", so a rejection line is written even when the service names nothing.
  return text ? std::string_view(*text) : std::string_view("?");
}

}  // namespace

std::string session_items(const std::vector<Pending>& batch, int64_t clock_offset) {
  json::Writer w;
  w.begin_array();
  for (const Pending& p : batch) {
    const auto* s = std::get_if<Pending::Session>(&p.op);
    // Entries of other kinds are skipped, so a mixed batch still yields only session objects.
    if (s == nullptr) continue;
    // Keys in byte order of their names.
    w.begin_object();
    w.key("endedAt");
    w.string(shift_timestamp(s->ended_at, clock_offset));
    w.key("gameId");
    w.string(s->game_id);
    w.key("id");
    // The id is sent in text form; the rejection lookup below parses the service's text back to
    // compare it.
    w.string(to_string(s->id));
    w.key("kind");
    w.string(session_kind_text(s->kind));
    w.key("startedAt");
    w.string(shift_timestamp(s->started_at, clock_offset));
    w.end_object();
  }
  w.end_array();
  return w.take();
}

std::string unlock_items(const std::vector<Pending>& batch, int64_t clock_offset) {
  json::Writer w;
  w.begin_array();
  for (const Pending& p : batch) {
    const auto* u = std::get_if<Pending::Unlock>(&p.op);
    if (u == nullptr) continue;
    w.begin_object();
    w.key("achievementId");
    w.string(u->achievement_id);
    w.key("gameId");
    w.string(u->game_id);
    w.key("unlockedAt");
    w.string(shift_timestamp(u->unlocked_at, clock_offset));
    w.end_object();
  }
  w.end_array();
  return w.take();
}

std::expected<SessionAnswer, AccountError> record_sessions(const AccountService& service,
                                                           std::string_view access_token, std::string body) {
  return call_rpc<SessionAnswer>(service, access_token, "launcher_record_sessions", std::move(body));
}

std::expected<UnlockAnswer, AccountError> unlock_achievements(const AccountService& service,
                                                              std::string_view access_token, std::string body) {
  return call_rpc<UnlockAnswer>(service, access_token, "launcher_unlock_achievements", std::move(body));
}

std::vector<std::string> session_rejection_texts(const std::vector<Pending>& batch, const SessionAnswer& answer) {
  std::vector<std::string> texts;
  texts.reserve(answer.rejected.size());
  for (const SessionRejected& r : answer.rejected) {
    const Pending::Session* found = nullptr;
    // A rejection is matched to its queued session by id. An id that is absent, is not a UUID, or
    // is not in this batch gives the short line with the raw id.
    if (r.id) {
      if (const auto wanted = parse_uuid(*r.id)) {
        for (const Pending& p : batch) {
          const auto* s = std::get_if<Pending::Session>(&p.op);
          if (s != nullptr && s->id == *wanted) {
            found = s;
            break;
          }
        }
      }
    }
    // The long line uses the stored, unshifted times, e.g. "Sitzung <id> <game> <start> bis <end>:
    // <reason>".
    if (found != nullptr)
      texts.push_back(fmt::format("Sitzung {} {} {} bis {}: {}", to_string(found->id), found->game_id,
                                  found->started_at, found->ended_at, r.reason));
    else
      texts.push_back(fmt::format("Sitzung {}: {}", or_unknown(r.id), r.reason));
  }
  return texts;
}

std::vector<std::string> unlock_rejection_texts(const UnlockAnswer& answer) {
  std::vector<std::string> texts;
  texts.reserve(answer.rejected.size());
  for (const UnlockRejected& r : answer.rejected)
    texts.push_back(fmt::format("Erfolg {}/{}: {}", or_unknown(r.gameId), or_unknown(r.achievementId), r.reason));
  return texts;
}

}  // namespace forge::account
