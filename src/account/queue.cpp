/*
 * Keeps the queue of pending operations both in the store and in the account folder.
 * enqueue_pending and remove_handled change store.queue in memory and then rewrite queue.json
 * through save_queue, and read_pending_queue loads the file back, turning any failure into an
 * empty list. append_rejections adds the texts the service refused to rejected.log, one
 * timestamped line each, through POSIX open and write. The JSON codec for Pending writes each
 * operation as an object tagged by "type" and reads it back through read_members, which fills one
 * variant's members and requires each of them once, as a string.
 */
#include "account/queue.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include "account/json_file.hpp"
#include "account/store.hpp"
#include "common/errors.hpp"
#include "common/time.hpp"

namespace forge::account {

namespace fs = std::filesystem;

// Any kind other than Play is written as "import"; the codec reads these two texts back.
std::string_view session_kind_text(SessionKind kind) { return kind == SessionKind::Play ? "play" : "import"; }

std::vector<Pending> read_pending_queue(const fs::path& path) {
  auto entries = detail::read_json_file<std::vector<Pending>>(path);
  // A missing file, a read error and a bad entry all give the empty list, so no partial queue is
  // loaded.
  if (!entries) return {};
  return std::move(*entries);
}

std::expected<void, std::string> save_queue(const fs::path& account_dir, const std::vector<Pending>& entries) {
  // Pretty-printed JSON; the whole queue is written each time, never appended.
  return detail::write_json_file(account_dir, "queue.json", json::to_pretty(entries));
}

std::expected<void, std::string> enqueue_pending(AccountStore& store, const std::vector<Pending>& entries) {
  // Returning early leaves both the memory queue and the file untouched.
  if (entries.empty()) return {};
  // The store grows before the write, so after a failed write memory holds entries the file lacks.
  store.queue.insert(store.queue.end(), entries.begin(), entries.end());
  return save_queue(store.account_dir, store.queue);
}

std::expected<void, std::string> remove_handled(AccountStore& store, const std::vector<Pending>& handled) {
  for (const Pending& entry : handled) {
    // Equality is by value, so for two identical queued entries one handled entry removes only the
    // first; handled entries no longer queued are passed over.
    auto it = std::find(store.queue.begin(), store.queue.end(), entry);
    if (it != store.queue.end()) store.queue.erase(it);
  }
  // Rewritten even when nothing was removed.
  return save_queue(store.account_dir, store.queue);
}

namespace {

// The text with every control character (C0, DEL, C1) and the Unicode line and paragraph
// separators written as one space, so a text from the service can never start a new line.
std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Bytes are read unsigned so the range checks below work for UTF-8 lead and continuation
    // bytes.
    const auto c = static_cast<unsigned char>(text[i]);
    // C0 controls and DEL become a space: a\nb becomes "a b".
    if (c < 0x20 || c == 0x7F) {
      out += ' ';
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // C1 controls are the two-byte UTF-8 sequences C2 80 to C2 9F; both bytes become one space,
      // and the bounds check copies a lone C2 at the end unchanged.
      out += ' ';
      ++i;
    } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      // E2 80 A8 and E2 80 A9 encode the line and paragraph separators; the three bytes become one
      // space.
      out += ' ';
      i += 2;
    } else {
      // Any other byte, the rest of multibyte sequences included, is copied unchanged.
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Reads errno as it stands, so it must be called right after the failing system call.
std::string errno_text() { return app_error_from_io(std::error_code(errno, std::system_category())); }

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      // An interrupted write is retried.
      if (errno == EINTR) continue;
      return false;
    }
    // A short write drops only what was written, and the loop sends the rest.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::expected<void, std::string> append_rejections(const fs::path& account_dir, const std::vector<std::string>& texts) {
  if (texts.empty()) return {};
  // The folder is created first so the open below can create the log inside it.
  if (auto made = files::create_dirs(account_dir); !made) return made;

  const fs::path path = account_dir / "rejected.log";
  // O_APPEND puts each write at the current end of the file, and O_CREAT with mode 0644 creates
  // the log on first use.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(errno_text());

  // The time is taken once, so every line of this call carries the same stamp.
  const std::string time = now_utc_text();
  std::expected<void, std::string> result;
  for (const std::string& text : texts) {
    const std::string line = time + " " + one_line(text) + "\n";
    if (!write_all(fd, line)) {
      // The first failed write stops the loop, and the lines written before it stay in the log.
      result = std::unexpected(errno_text());
      break;
    }
  }
  ::close(fd);
  return result;
}

}  // namespace forge::account

namespace forge::json {

namespace {

using account::Pending;
using account::SessionKind;

// Used in the error texts when the whole object or its tag is at fault.
constexpr std::string_view kTagged = "internally tagged enum Pending";

// One member of a variant: where a text goes, or the id/kind readers.
struct MemberSlot {
  std::string_view key;
  // A null text marks a slot whose value read_members parses itself.
  std::string* text = nullptr;  // null for `id` and `kind`
  // Set on the first occurrence, so a second one is reported as a duplicate.
  bool seen = false;
};

std::expected<void, std::string> read_members(const Object& object, std::string_view variant,
                                              std::vector<MemberSlot>& slots, Uuid* id, SessionKind* kind) {
  // Appended to every error so that the message names the variant.
  const std::string where = " in struct variant Pending::" + std::string(variant);
  for (const auto& [key, value] : object) {
    // The caller checks the tag; here it counts neither as a member nor as an unknown key.
    if (key == "type") continue;
    auto slot = std::find_if(slots.begin(), slots.end(), [&](const MemberSlot& s) { return s.key == key; });
    // Keys that belong to no slot are ignored.
    if (slot == slots.end()) continue;
    if (slot->seen) return std::unexpected("duplicate field `" + key + "`" + where);
    slot->seen = true;
    // Every member, id and kind included, must be a JSON string.
    if (!value.is_string()) return std::unexpected(detail::invalid_type(value, "a string") + where);
    const std::string& text = value.as_string();
    if (slot->text) {
      *slot->text = text;
    } else if (key == "id") {
      // The id is stored only when the text parses as a UUID.
      auto uuid = parse_uuid(text);
      if (!uuid) return std::unexpected("invalid value: string " + quote(text) + ", expected a UUID" + where);
      *id = *uuid;
    } else {
      // Only the two texts that session_kind_text writes are accepted.
      if (text == "play")
        *kind = SessionKind::Play;
      else if (text == "import")
        *kind = SessionKind::Import;
      else
        return std::unexpected("unknown variant " + quote(text) + ", expected `play` or `import`" + where);
    }
  }
  // Every slot must have been seen after the pass; the first missing one in slot order is
  // reported.
  for (const MemberSlot& slot : slots) {
    if (!slot.seen) return std::unexpected("missing field `" + std::string(slot.key) + "`" + where);
  }
  return {};
}

}  // namespace

std::expected<Pending, std::string> Codec<Pending>::read(const Value& v) {
  if (!v.is_object()) return std::unexpected(detail::invalid_type(v, std::string(kTagged)));
  const Object& object = v.as_object();

  const Value* tag = nullptr;
  // Scanning all members finds the tag wherever it stands and catches a second one.
  for (const auto& [key, value] : object) {
    if (key != "type") continue;
    if (tag) return std::unexpected("duplicate field `type` in " + std::string(kTagged));
    tag = &value;
  }
  if (!tag) return std::unexpected("missing field `type` in " + std::string(kTagged));
  if (!tag->is_string()) return std::unexpected(detail::invalid_type(*tag, "the tag of " + std::string(kTagged)));
  const std::string& type = tag->as_string();

  // The slots of each variant point straight into the value being built.
  if (type == "add") {
    Pending::Add add;
    std::vector<MemberSlot> slots{{"game_id", &add.game_id}, {"at", &add.at}};
    if (auto r = read_members(object, "Add", slots, nullptr, nullptr); !r) return std::unexpected(r.error());
    return Pending{std::move(add)};
  }
  if (type == "session") {
    Pending::Session session;
    // id and kind have no text slot; read_members writes them through the pointers passed along
    // with the slots.
    std::vector<MemberSlot> slots{{"id", nullptr},
                                  {"game_id", &session.game_id},
                                  {"started_at", &session.started_at},
                                  {"ended_at", &session.ended_at},
                                  {"kind", nullptr}};
    if (auto r = read_members(object, "Session", slots, &session.id, &session.kind); !r)
      return std::unexpected(r.error());
    return Pending{std::move(session)};
  }
  if (type == "unlock") {
    Pending::Unlock unlock;
    std::vector<MemberSlot> slots{
        {"game_id", &unlock.game_id}, {"achievement_id", &unlock.achievement_id}, {"unlocked_at", &unlock.unlocked_at}};
    if (auto r = read_members(object, "Unlock", slots, nullptr, nullptr); !r) return std::unexpected(r.error());
    return Pending{std::move(unlock)};
  }
  // Any other tag text is refused.
  return std::unexpected("unknown variant " + quote(type) + ", expected one of `add`, `session`, `unlock` in " +
                         std::string(kTagged));
}

void Codec<Pending>::write(Writer& w, const Pending& p) {
  w.begin_object();
  std::visit(
      [&](const auto& op) {
        using T = std::decay_t<decltype(op)>;
        // The tag is written before any member, whatever the variant.
        w.key("type");
        if constexpr (std::is_same_v<T, Pending::Add>) {
          w.string("add");
          w.key("game_id");
          w.string(op.game_id);
          w.key("at");
          w.string(op.at);
        } else if constexpr (std::is_same_v<T, Pending::Session>) {
          w.string("session");
          w.key("id");
          // The id goes out as text, which read parses back with parse_uuid.
          w.string(to_string(op.id));
          w.key("game_id");
          w.string(op.game_id);
          w.key("started_at");
          w.string(op.started_at);
          w.key("ended_at");
          w.string(op.ended_at);
          w.key("kind");
          w.string(account::session_kind_text(op.kind));
        } else {
          w.string("unlock");
          w.key("game_id");
          w.string(op.game_id);
          w.key("achievement_id");
          w.string(op.achievement_id);
          w.key("unlocked_at");
          w.string(op.unlocked_at);
        }
      },
      p.op);
  w.end_object();
}

}  // namespace forge::json
