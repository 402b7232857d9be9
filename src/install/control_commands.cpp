#include "install/control_commands.hpp"

#include <system_error>
#include <vector>

#include "common/errors.hpp"
#include "common/text.hpp"
#include "download/partial_file.hpp"
#include "install/installs_file.hpp"

namespace forge::install {

namespace fs = std::filesystem;

std::string get_installs(const AppState& state) {
  std::vector<Installation> copy;
  {
    std::lock_guard lock(state.installs.mutex);
    copy = state.installs.value;
  }
  std::string out = "[";
  for (size_t i = 0; i < copy.size(); ++i) {
    if (i > 0) out += ',';
    serialize_installation(copy[i], out);
  }
  out += ']';
  return out;
}

void pause_install(AppState& state, std::string_view game_id) {
  std::lock_guard lock(state.download_controls.mutex);
  auto& controls = state.download_controls.value;
  if (auto it = controls.find(std::string(game_id)); it != controls.end() && it->second)
    it->second->store(kControlPause);
}

std::optional<std::string> partial_download_owner(std::string_view file_name, const std::set<std::string>& known_ids) {
  if (!file_name.ends_with(download::kPartialSuffix)) return std::nullopt;
  const std::string_view stem = file_name.substr(0, file_name.size() - download::kPartialSuffix.size());
  std::optional<std::string> owner;
  for (const std::string& id : known_ids) {
    if (id.empty() || stem.size() <= id.size() || !stem.starts_with(id) || stem[id.size()] != '-') continue;
    if (!download::is_sanitized_version(stem.substr(id.size() + 1))) continue;
    // A name such as "abc-pro-1.0.zip.part" fits both "abc" (version "pro-1.0") and "abc-pro"
    // (version "1.0"); it counts as the longer id's, so a clean-up for "abc" never takes another
    // game's download. A version of "abc" that itself starts with "pro-" is then kept as well:
    // keeping a file is the safe side.
    if (!owner || id.size() > owner->size()) owner = id;
  }
  return owner;
}

size_t remove_partial_downloads(const fs::path& downloads_dir, std::string_view game_id,
                                const std::set<std::string>& known_ids) {
  size_t removed = 0;
  std::error_code ec;
  fs::directory_iterator it(downloads_dir, ec);
  if (ec) return 0;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& entry = *it;
    std::error_code type_ec;
    if (entry.is_directory(type_ec) || type_ec) continue;
    const std::string name = text::utf8_lossy(entry.path().filename().string());
    auto owner = partial_download_owner(name, known_ids);
    if (!owner || *owner != game_id) continue;
    std::error_code remove_ec;
    if (fs::remove(entry.path(), remove_ec)) ++removed;
  }
  return removed;
}

std::expected<void, std::string> cancel_install(AppState& state, std::string_view game_id) {
  if (auto valid = validate_game_id(game_id); !valid) return std::unexpected(valid.error());
  const std::string id(game_id);
  {
    std::lock_guard lock(state.download_controls.mutex);
    auto& controls = state.download_controls.value;
    if (auto it = controls.find(id); it != controls.end()) {
      // The running install stops at its next look and removes its own partial file.
      if (it->second) it->second->store(kControlCancel);
      return {};
    }
  }

  // No install of this game runs: clear its left-overs. Every game id the launcher knows takes
  // part in deciding whose file a name is, so the downloads of a game whose id extends this one
  // ("abc-pro" for "abc") stay.
  std::set<std::string> known{id};
  {
    std::lock_guard lock(state.catalog.mutex);
    for (const auto& entry : state.catalog.value.entries) known.insert(entry.game.id);
  }
  {
    std::lock_guard lock(state.installs.mutex);
    for (const auto& record : state.installs.value) known.insert(record.gameId);
  }
  // The map lock is held while the folder is cleaned, so no install can register and start
  // writing a file between the look at the map and the deletion; a file whose owner installs
  // right now is never touched.
  std::lock_guard lock(state.download_controls.mutex);
  const auto& controls = state.download_controls.value;
  if (controls.contains(id)) return {};
  for (const auto& [running_id, control] : controls) known.insert(running_id);
  remove_partial_downloads(state.data_dir / "downloads", id, known);
  return {};
}

}  // namespace forge::install
