#include "install/control_commands.hpp"

#include <optional>
#include <system_error>
#include <vector>

#include <fmt/core.h>

#include "common/errors.hpp"
#include "common/text.hpp"
#include "download/partial_file.hpp"
#include "account/library.hpp"
#include "install/game_folder.hpp"
#include "install/installs_file.hpp"
#include "install/pipeline.hpp"
#include "platform/task.hpp"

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

namespace {

// The names a cancel moves staging folders to: ".cancelled-<id>.<n>". No game folder (ids hold
// no dot), staging folder or old copy ever starts so.
constexpr std::string_view kCancelledPrefix = ".cancelled-";

// Whether game `id` could have written the partial download whose name without ".zip.part" is
// `stem`: "<id>-<version>" with the version in its file-name form.
bool could_be_of(std::string_view stem, std::string_view id) {
  return stem.size() > id.size() && stem.starts_with(id) && stem[id.size()] == '-' &&
         download::is_sanitized_version(stem.substr(id.size() + 1));
}

// Moves the game's staging folder aside to games/.cancelled-<id>.<n>; none when there is none or
// it cannot be moved (it then stays for the next extraction to empty).
std::optional<fs::path> move_staging_aside(const fs::path& data_dir, std::string_view id) {
  return move_aside(staging_path(data_dir, id), fmt::format("{}{}", kCancelledPrefix, id));
}

// Deletes a folder that a cancel moved aside, away from the calling thread. A folder left
// half-deleted is deleted at the next start.
void delete_moved(fs::path folder, const CleanupRunner& run_cleanup) {
  auto job = [folder = std::move(folder)] { (void)platform::run_blocking([&] { return remove_tree(folder); }); };
  if (run_cleanup)
    run_cleanup(std::move(job));
  else
    platform::spawn_task("cancel-cleanup", std::move(job));
}

}  // namespace

bool is_left_over(std::string_view file_name, std::string_view game_id, const KnownGames& known) {
  if (!file_name.ends_with(download::kPartialSuffix)) return false;
  const std::string_view stem = file_name.substr(0, file_name.size() - download::kPartialSuffix.size());
  if (game_id.empty() || !could_be_of(stem, game_id)) return false;
  for (const std::string& id : known.installing)
    if (id != game_id && could_be_of(stem, id)) return false;
  // The longest known id that the name starts with owns it.
  for (const std::string& id : known.ids)
    if (id.size() > game_id.size() && could_be_of(stem, id)) return false;
  return true;
}

std::vector<fs::path> left_over_files(const fs::path& downloads_dir, std::string_view game_id, const KnownGames& known) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(downloads_dir, ec);
  if (ec) return out;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& entry = *it;
    std::error_code type_ec;
    if (entry.is_directory(type_ec) || type_ec) continue;
    if (is_left_over(text::utf8_lossy(entry.path().filename().string()), game_id, known)) out.push_back(entry.path());
  }
  return out;
}

std::expected<void, std::string> cancel_install(AppState& state, std::string_view game_id,
                                                const CleanupRunner& run_cleanup) {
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

  // No install of this game runs: clear its left-overs of every version, but no file that a
  // known game with a longer id owns ("moon-base-1.0.zip.part" when "moon" is cancelled).
  KnownGames known;
  {
    std::lock_guard lock(state.catalog.mutex);
    for (const auto& entry : state.catalog.value.entries) known.ids.insert(entry.game.id);
  }
  {
    std::lock_guard lock(state.installs.mutex);
    for (const auto& record : state.installs.value) known.ids.insert(record.gameId);
  }
  if (state.account)
    for (const auto& entry : account::library_snapshot(*state.account)) known.ids.insert(entry.gameId);
  const auto candidates = left_over_files(state.data_dir / "downloads", id, known);

  // The map lock is held while the candidates are deleted and the staging folder is moved, so no
  // install can register and start writing one of them in between: a file that a running install
  // may own is never touched, and a new install of the game unpacks into a staging folder of its own.
  std::optional<fs::path> moved;
  {
    std::lock_guard lock(state.download_controls.mutex);
    const auto& controls = state.download_controls.value;
    if (controls.contains(id)) return {};
    for (const auto& [running_id, control] : controls) known.installing.insert(running_id);
    for (const fs::path& file : candidates) {
      if (!is_left_over(text::utf8_lossy(file.filename().string()), id, known)) continue;
      std::error_code ec;
      fs::remove(file, ec);
    }
    moved = move_staging_aside(state.data_dir, id);
  }
  if (moved) delete_moved(*moved, run_cleanup);
  return {};
}

void discard_staging(const fs::path& data_dir, std::string_view game_id, const CleanupRunner& run_cleanup) {
  if (auto moved = move_staging_aside(data_dir, game_id)) delete_moved(*moved, run_cleanup);
}

void remove_cancelled_folders(const fs::path& data_dir) {
  std::error_code ec;
  fs::directory_iterator it(data_dir / "games", ec);
  if (ec) return;
  std::vector<fs::path> moved;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    if (it->path().filename().string().starts_with(kCancelledPrefix)) moved.push_back(it->path());
  }
  for (const fs::path& folder : moved) (void)remove_tree(folder);  // what fails is tried again next start
}

}  // namespace forge::install
