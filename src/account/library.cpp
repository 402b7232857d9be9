/*
 * Builds the library view of a store. build_library starts from the server overview games, folds
 * the queued Adds, Sessions and Unlocks into per-game entries, keeps play totals in a second map
 * keyed by game id, and then sorts the result into library order. library_snapshot runs the build
 * under the account lock on the open store. The serialize functions turn entries into compact
 * JSON.
 */
#include "account/library.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <mutex>

#include "account/service.hpp"
#include "common/time.hpp"

namespace forge::account {

namespace {

using timefmt::Nanos;

// Whole seconds from `start` to `end`, the fraction dropped toward zero; 0 when `end` is not
// after `start`. Works on the two parts separately so no difference can overflow.
int64_t whole_seconds_between(Nanos start, Nanos end) {
  if (end <= start) return 0;
  using std::chrono::floor;
  using std::chrono::seconds;
  const auto start_s = floor<seconds>(start);
  const auto end_s = floor<seconds>(end);
  const int64_t whole = (end_s - start_s).count();
  // Borrows when the end's fraction of a second is smaller than the start's: from 10.7 s to 12.3 s
  // the whole seconds differ by 2 but only 1.6 s passed, so the result is 1.
  const bool borrow = (end - end_s) < (start - start_s);
  return borrow ? whole - 1 : whole;
}

// Both are never negative; the sum stops at the largest count instead of wrapping.
int64_t saturating_add(int64_t a, int64_t b) {
  // Subtracting b from the maximum cannot overflow because b is never negative.
  if (a > std::numeric_limits<int64_t>::max() - b) return std::numeric_limits<int64_t>::max();
  return a + b;
}

// The library order: unparsable `addedAt` first, then the earlier instant, then the game id.
bool library_before(const LibraryEntry& a, const std::optional<Nanos>& a_at, const LibraryEntry& b,
                    const std::optional<Nanos>& b_at) {
  // An unparsable addedAt sorts before any parsable one.
  if (a_at.has_value() != b_at.has_value()) return !a_at.has_value();
  if (a_at && *a_at != *b_at) return *a_at < *b_at;
  return a.gameId < b.gameId;
}

const std::string& own_game_id(const Pending& p) {
  // Every variant has a game_id member, so one generic lambda serves all three.
  return std::visit([](const auto& op) -> const std::string& { return op.game_id; }, p.op);
}

const std::string& own_time(const Pending& p) {
  struct {
    // This time stands in for addedAt when a game first appears in the queue rather than in the
    // overview.
    const std::string& operator()(const Pending::Add& a) const { return a.at; }
    const std::string& operator()(const Pending::Session& s) const { return s.started_at; }
    const std::string& operator()(const Pending::Unlock& u) const { return u.unlocked_at; }
  } pick;
  return std::visit(pick, p.op);
}

}  // namespace

std::vector<LibraryEntry> build_library(const AccountStore& store) {
  std::map<std::string, int64_t> seconds;
  std::map<std::string, LibraryEntry> entries;

  // A game listed twice takes everything from its last record.
  for (const ServerGame& g : store.overview_games) {
    // A negative server count is taken as 0; for a repeated game the later assignment overwrites
    // both maps.
    seconds[g.gameId] = std::max<int64_t>(g.playtimeSeconds, 0);
    // Play time starts at 0 here and is set from the seconds map at the end.
    entries[g.gameId] = LibraryEntry{g.gameId, g.addedAt, 0, g.lastPlayedAt, g.unlocked};
  }

  for (const Pending& p : store.queue) {
    const std::string& id = own_game_id(p);
    // An Add for a game already present changes nothing; only a game not yet listed gets an entry,
    // dated by this first queued operation.
    auto [it, created] = entries.try_emplace(id);
    if (created) {
      it->second.gameId = id;
      it->second.addedAt = own_time(p);
    }
    LibraryEntry& entry = it->second;

    if (const auto* s = std::get_if<Pending::Session>(&p.op)) {
      const auto started = timefmt::parse_rfc3339(s->started_at);
      const auto ended = timefmt::parse_rfc3339(s->ended_at);
      // A session with an unparsable start or end still counts, for 0 seconds, and its ended_at
      // can still move lastPlayedAt.
      const int64_t duration = (started && ended) ? whole_seconds_between(*started, *ended) : 0;
      int64_t& total = seconds[id];
      total = saturating_add(total, duration);
      if (ended) {
        const auto current = entry.lastPlayedAt ? timefmt::parse_rfc3339(*entry.lastPlayedAt) : std::nullopt;
        // The text replaces the current one when that is missing or unparsable, or when this
        // session ended later.
        if (!current || *current < *ended) entry.lastPlayedAt = s->ended_at;
      }
    } else if (const auto* u = std::get_if<Pending::Unlock>(&p.op)) {
      const auto at = timefmt::parse_rfc3339(u->unlocked_at);
      // An unlock whose time does not parse is ignored entirely.
      if (!at) continue;
      auto [slot, inserted] = entry.unlocked.try_emplace(u->achievement_id, u->unlocked_at);
      if (!inserted) {
        const auto existing = timefmt::parse_rfc3339(slot->second);
        // The earliest unlock of an achievement wins, and a stored time that does not parse is
        // replaced.
        if (!existing || *at < *existing) slot->second = u->unlocked_at;
      }
    }
  }

  std::vector<LibraryEntry> list;
  std::vector<std::optional<Nanos>> added;
  list.reserve(entries.size());
  for (auto& [id, entry] : entries) {
    const auto found = seconds.find(id);
    const int64_t total = found == seconds.end() ? 0 : found->second;
    // No rounding: 90 seconds give 1.5 minutes. A game with no entry in the seconds map gets 0.
    entry.playtimeMinutes = static_cast<double>(total) / 60.0;
    list.push_back(std::move(entry));
  }

  // Sort an index so each `addedAt` is parsed once.
  std::vector<size_t> order(list.size());
  added.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    order[i] = i;
    added.push_back(timefmt::parse_rfc3339(list[i].addedAt));
  }
  // The entries come from a map already in game-id order, and the comparator breaks ties by game
  // id too.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return library_before(list[a], added[a], list[b], added[b]); });
  std::vector<LibraryEntry> sorted;
  sorted.reserve(list.size());
  for (size_t i : order) sorted.push_back(std::move(list[i]));
  return sorted;
}

std::vector<LibraryEntry> library_snapshot(AccountService& service) {
  // The lock is held for the whole build, so the store cannot change during it.
  std::lock_guard lock(service.open_account_lock);
  if (!service.open_account) return {};
  return build_library(*service.open_account);
}

std::string serialize_library_entry(const LibraryEntry& entry) { return json::to_compact(entry); }

std::string serialize_library(const std::vector<LibraryEntry>& entries) { return json::to_compact(entries); }

}  // namespace forge::account
