// accounts/<user>/queue.json: the operations still to be sent to the account service.
#include "account/queue.hpp"
#include "account/store.hpp"
#include "fuzz_support.hpp"

using namespace forge;
using account::Pending;

namespace {

std::string written_file(const std::vector<Pending>& entries) {
  const auto account_dir = fuzz::fresh_dir("written") / "accounts" / "user";
  auto saved = account::save_queue(account_dir, entries);
  fuzz::check(saved.has_value(), "a queue that was read can be saved", saved ? "" : saved.error());
  return fuzz::read_back(account_dir / "queue.json");
}

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The one written form of a session id: 8-4-4-4-12 lower-case hexadecimal digits.
bool is_written_uuid(std::string_view s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? s[i] != '-' : !is_lower_hex(s[i])) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const fuzz::RecordFile<std::vector<Pending>> file{fuzz::strict_reader<std::vector<Pending>>, written_file};
  const auto entries = fuzz::check_record_file(file, text);

  const auto path = fuzz::fresh_dir("data") / "queue.json";
  fuzz::write_file(path, text);
  fuzz::check(account::read_pending_queue(path) == entries.value_or(std::vector<Pending>{}),
              "read_pending_queue gives what the strict reader gives, or an empty queue", text);
  if (!entries) return 0;

  // Every entry is written with "type" first, then the members of its variant in their order;
  // a session's id in the lower-case hyphenated form and its kind as one of the two names.
  const auto written = json::parse(written_file(*entries));
  fuzz::check(written && written->is_array() && written->as_array().size() == entries->size(), "one object per entry");
  for (const json::Value& item : written->as_array()) {
    const json::Object& members = item.as_object();
    fuzz::check(!members.empty() && members.front().first == "type" && members.front().second.is_string(),
                "type comes first");
    const std::string& type = members.front().second.as_string();
    std::vector<std::string> keys;
    for (const auto& [k, v] : members) {
      keys.push_back(k);
      fuzz::check(v.is_string(), "every member is text", k);
    }
    if (type == "add") {
      fuzz::check(keys == std::vector<std::string>{"type", "game_id", "at"}, "the members of add");
    } else if (type == "session") {
      fuzz::check(keys == std::vector<std::string>{"type", "id", "game_id", "started_at", "ended_at", "kind"},
                  "the members of session");
      fuzz::check(is_written_uuid(members[1].second.as_string()), "the id's written form", members[1].second.as_string());
      const std::string& kind = members[5].second.as_string();
      fuzz::check(kind == "play" || kind == "import", "the kind's written form", kind);
    } else {
      fuzz::check(type == "unlock", "one of the three types", type);
      fuzz::check(keys == std::vector<std::string>{"type", "game_id", "achievement_id", "unlocked_at"},
                  "the members of unlock");
    }
  }

  // Removing what was handled: each handled entry takes away the first equal one, so removing
  // the whole queue from itself leaves nothing.
  account::AccountStore store;
  store.account_dir = fuzz::fresh_dir("store") / "user";
  store.queue = *entries;
  auto removed = account::remove_handled(store, *entries);
  fuzz::check(removed.has_value() && store.queue.empty(), "the whole queue removed from itself leaves none");
  return 0;
}
