// The queue of operations the launcher still has to tell the account service about: claimed
// games, play sessions and unlocked achievements, kept in the account folder's `queue.json`,
// and the log `rejected.log` of entries the service refused.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "common/json.hpp"
#include "common/uuid.hpp"

namespace forge::account {

struct AccountStore;

enum class SessionKind { Play, Import };

// "play" or "import".
std::string_view session_kind_text(SessionKind kind);

struct Pending {
  struct Add {
    std::string game_id;
    std::string at;
    bool operator==(const Add&) const = default;
  };
  struct Session {
    Uuid id;
    std::string game_id;
    std::string started_at;
    std::string ended_at;
    SessionKind kind = SessionKind::Play;
    bool operator==(const Session&) const = default;
  };
  struct Unlock {
    std::string game_id;
    std::string achievement_id;
    std::string unlocked_at;
    bool operator==(const Unlock&) const = default;
  };

  std::variant<Add, Session, Unlock> op;

  // Same variant and all members equal (texts byte for byte, the id as a value).
  bool operator==(const Pending&) const = default;
};

// The queue file: missing, unreadable or any faulty entry reads as the empty list.
std::vector<Pending> read_pending_queue(const std::filesystem::path& path);

// Writes `queue.json` in `account_dir` (folder created first). Failure: "Dateifehler: {}".
std::expected<void, std::string> save_queue(const std::filesystem::path& account_dir,
                                            const std::vector<Pending>& entries);

// Appends the entries (in memory first, kept there when the write fails) and rewrites the queue
// file. An empty list writes nothing. The caller holds the account lock of an installed store.
std::expected<void, std::string> enqueue_pending(AccountStore& store, const std::vector<Pending>& entries);

// Removes, for each handled entry in order, the first equal queue entry, then always rewrites
// the queue file. The caller holds the account lock.
std::expected<void, std::string> remove_handled(AccountStore& store, const std::vector<Pending>& handled);

// Appends one line "<time> <text>\n" per text to `rejected.log` in `account_dir`, all with the
// same time. Line breaks and other control characters inside a text are written as spaces, so
// every entry stays one line. An empty list touches nothing.
std::expected<void, std::string> append_rejections(const std::filesystem::path& account_dir,
                                                   const std::vector<std::string>& texts);

}  // namespace forge::account

namespace forge::json {

// Internally tagged by "type"; "type" may stand anywhere among the members when read, and is
// written first.
template <>
struct Codec<account::Pending> {
  static std::expected<account::Pending, std::string> read(const Value& v);
  static void write(Writer& w, const account::Pending& p);
};

}  // namespace forge::json
