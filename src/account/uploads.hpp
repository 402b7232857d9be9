// The two upload calls of a synchronisation run: play sessions ("launcher_record_sessions") and
// achievement unlocks ("launcher_unlock_achievements"), the items that describe the queued
// entries, the records of the answers and the texts with which refused entries are logged.
// Nothing here touches the queue, the account folder or any lock.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/error.hpp"
#include "account/queue.hpp"
#include "common/json.hpp"

namespace forge::account {

class AccountService;

struct SessionRejected {
  std::optional<std::string> id;
  std::string reason;
};

struct SessionAnswer {
  std::vector<std::string> accepted;
  std::vector<SessionRejected> rejected;
};

struct UnlockRejected {
  std::optional<std::string> gameId;
  std::optional<std::string> achievementId;
  std::string reason;
};

struct UnlockAnswer {
  uint64_t accepted = 0;
  std::vector<UnlockRejected> rejected;
};

// The items of the batch's Session entries (others are skipped), times shifted by
// `clock_offset`: a compact JSON array of objects with their keys in byte order. The run sends
// them as {"p_sessions": items}.
std::string session_items(const std::vector<Pending>& batch, int64_t clock_offset);
// The items of the batch's Unlock entries, sent as {"p_unlocks": items}.
std::string unlock_items(const std::vector<Pending>& batch, int64_t clock_offset);

std::expected<SessionAnswer, AccountError> record_sessions(const AccountService& service,
                                                           std::string_view access_token, std::string body);
std::expected<UnlockAnswer, AccountError> unlock_achievements(const AccountService& service,
                                                              std::string_view access_token, std::string body);

// One text per refused session, in the answer's order: the session of the batch with that id
// (any UUID form) with its stored times, or the id as received ("?" when there is none).
std::vector<std::string> session_rejection_texts(const std::vector<Pending>& batch, const SessionAnswer& answer);
// One text per refused unlock: "Erfolg {game}/{achievement}: {reason}".
std::vector<std::string> unlock_rejection_texts(const UnlockAnswer& answer);

}  // namespace forge::account

namespace forge::json {

template <>
struct Record<account::SessionRejected> {
  static constexpr std::string_view name = "SessionRejected";
  static constexpr auto fields =
      std::make_tuple(field("id", &account::SessionRejected::id), field("reason", &account::SessionRejected::reason));
};

template <>
struct Record<account::SessionAnswer> {
  static constexpr std::string_view name = "SessionAnswer";
  static constexpr auto fields = std::make_tuple(field("accepted", &account::SessionAnswer::accepted),
                                                 field("rejected", &account::SessionAnswer::rejected));
};

template <>
struct Record<account::UnlockRejected> {
  static constexpr std::string_view name = "UnlockRejected";
  static constexpr auto fields = std::make_tuple(field("gameId", &account::UnlockRejected::gameId),
                                                 field("achievementId", &account::UnlockRejected::achievementId),
                                                 field("reason", &account::UnlockRejected::reason));
};

template <>
struct Record<account::UnlockAnswer> {
  static constexpr std::string_view name = "UnlockAnswer";
  static constexpr auto fields = std::make_tuple(field("accepted", &account::UnlockAnswer::accepted),
                                                 field("rejected", &account::UnlockAnswer::rejected));
};

}  // namespace forge::json
