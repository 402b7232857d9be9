/*
 * Turns the records of the pre-account library file into queued operations of a store and then
 * renames the file. import_legacy_library reads and parses the file, append_record turns each
 * record into an Add, at most one imported Session and its Unlocks, and enqueue_pending appends
 * them to the store's queue and writes it. The file is renamed only after that write succeeds.
 * Session ids come from import_session_id, so a game's imported play time always gets the same id.
 */
#include "account/legacy_import.hpp"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <vector>

#include "account/library.hpp"
#include "account/service.hpp"
#include "common/errors.hpp"
#include "common/files.hpp"
#include "common/json.hpp"
#include "common/time.hpp"

namespace forge::account {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

const Uuid& import_namespace() {
  // Built once, on the first call, by the function-local static and shared after that.
  static const Uuid ns = *parse_uuid("3b6f2e1a-8c4d-4f7a-9e2b-5d1c7a9f0e64");
  return ns;
}

// The earliest instant an RFC 3339 text can name.
constexpr int64_t kEarliestWritable = -62167219200;  // 0000-01-01T00:00:00Z

std::optional<std::string> normalised(std::string_view text) {
  const auto parsed = timefmt::parse_rfc3339(text);
  if (!parsed) return std::nullopt;
  return timefmt::format_utc(*parsed);
}

// Whole minutes, halves away from zero, as seconds; none when not positive or beyond what the
// count can hold.
std::optional<int64_t> imported_seconds(double minutes) {
  // Also rejects NaN, since every comparison with NaN is false.
  if (!(minutes > 0)) return std::nullopt;
  const double rounded = std::round(minutes);
  // Catches a positive count under half a minute: 0.4 rounds to 0 and gives none, while 90.5
  // rounds to 91 and gives 5460 seconds.
  if (rounded < 1) return std::nullopt;
  // Bounding the minutes by the largest count divided by 60 keeps the multiplication below within
  // int64_t.
  if (rounded > static_cast<double>(std::numeric_limits<int64_t>::max() / 60)) return std::nullopt;
  return static_cast<int64_t>(rounded) * 60;
}

void append_record(const LibraryEntry& record, std::vector<Pending>& out) {
  // A record with an invalid game id is dropped whole, its play time and unlocks included.
  if (!validate_game_id(record.gameId)) return;

  // The Add goes first because build_library dates a game it only knows from the queue by that
  // game's first queued operation; an unparsable addedAt is kept as written.
  out.push_back({Pending::Add{record.gameId, normalised(record.addedAt).value_or(record.addedAt)}});

  std::optional<timefmt::Nanos> end_time;
  if (record.lastPlayedAt) end_time = timefmt::parse_rfc3339(*record.lastPlayedAt);
  // Without a parsable last-played time the session is taken to end when the game was added; when
  // neither parses, no session is queued.
  if (!end_time) end_time = timefmt::parse_rfc3339(record.addedAt);
  const auto played = imported_seconds(record.playtimeMinutes);
  if (end_time && played) {
    // Sub-second parts are dropped so start and end are whole seconds; the start may then lie no
    // earlier than kEarliestWritable, so an end at the epoch allows at most 62167219200 seconds.
    const sys_seconds end = floor<seconds>(*end_time);
    // A start the time texts cannot name is left out rather than written wrong.
    if (*played <= end.time_since_epoch().count() - kEarliestWritable) {
      const sys_seconds start = end - seconds{*played};
      out.push_back({Pending::Session{import_session_id(record.gameId), record.gameId, timefmt::format_utc(start),
                                      timefmt::format_utc(end), SessionKind::Import}});
    }
  }

  for (const auto& [achievement, at] : record.unlocked) {
    // Achievement ids pass the same check as game ids; an unlock with an invalid id or an
    // unparsable time is skipped on its own.
    if (!validate_game_id(achievement)) continue;
    if (auto when = normalised(at)) out.push_back({Pending::Unlock{record.gameId, achievement, *when}});
  }
}

}  // namespace

Uuid import_session_id(std::string_view game_id) {
  // The prefixed game id is the name hashed in the fixed namespace, so different game ids give
  // different names.
  std::string name = "tolvara-import:";
  name += game_id;
  return uuid_v5(import_namespace(), name);
}

std::expected<void, std::string> import_legacy_library(const AccountService& service, AccountStore& store) {
  const fs::path path = service.data_dir / kLegacyLibraryFile;
  std::error_code ec;
  // A failed existence check counts as no file, so the import is skipped without error.
  if (!fs::exists(path, ec) || ec) return {};

  std::vector<LibraryEntry> records;
  // A read or parse failure leaves records empty: nothing is queued, but the rename still happens.
  if (auto text = files::read_file(path)) {
    if (auto read = json::read_text<std::vector<LibraryEntry>>(*text)) records = std::move(*read);
  }

  std::vector<Pending> operations;
  for (const LibraryEntry& record : records) append_record(record, operations);
  // A failed queue write returns before the rename, so the file stays in place.
  if (auto queued = enqueue_pending(store, operations); !queued) return queued;

  fs::rename(path, service.data_dir / kImportedLibraryFile, ec);
  if (ec) return std::unexpected(app_error_from_io(ec));
  return {};
}

}  // namespace forge::account
