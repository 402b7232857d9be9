// The library view: the games of the open account as the pages see them, built from the last
// server overview with the unsent queue folded in, so a claim, a finished session or an unlock
// shows before it has been uploaded. Nothing of it is stored.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "account/store.hpp"
#include "common/json.hpp"

namespace forge::account {

class AccountService;

struct LibraryEntry {
  std::string gameId;
  std::string addedAt;  // exactly as received or queued; need not parse
  double playtimeMinutes = 0;  // whole seconds / 60, not rounded; never negative
  std::optional<std::string> lastPlayedAt;  // exactly as received or queued
  std::map<std::string, std::string> unlocked;  // achievement id -> unlock time text
  bool operator==(const LibraryEntry&) const = default;
};

// The view of one store, in library order: entries whose `addedAt` does not parse first, then by
// the instant of `addedAt`, ties (and the unparsable ones) by game id byte-wise. The caller holds
// the account lock (or otherwise owns the store). No input or output; cannot fail.
std::vector<LibraryEntry> build_library(const AccountStore& store);

// Takes the account lock for the build; the empty list when no account is open. Never call it
// while holding the account lock.
std::vector<LibraryEntry> library_snapshot(AccountService& service);

// Compact JSON object with the keys gameId, addedAt, playtimeMinutes, lastPlayedAt, unlocked.
std::string serialize_library_entry(const LibraryEntry& entry);
// Compact JSON array of entries in list order ("[]" when empty).
std::string serialize_library(const std::vector<LibraryEntry>& entries);

}  // namespace forge::account

namespace forge::json {

// Also the record of the legacy `library.json`: `lastPlayedAt` may be absent, `unlocked` may be
// absent (not null), and the positional form may leave out `unlocked`.
template <>
struct Record<account::LibraryEntry> {
  static constexpr std::string_view name = "LibraryEntry";
  static constexpr bool trailing_defaults_optional = true;
  static constexpr auto fields = std::make_tuple(
      field("gameId", &account::LibraryEntry::gameId), field("addedAt", &account::LibraryEntry::addedAt),
      field("playtimeMinutes", &account::LibraryEntry::playtimeMinutes),
      field("lastPlayedAt", &account::LibraryEntry::lastPlayedAt),
      defaulted("unlocked", &account::LibraryEntry::unlocked));
};

}  // namespace forge::json
