/*
 * Works on game folders through the std::filesystem calls that take an error_code, so file errors
 * come back as values and each becomes an error text through app_error_from_io. swap_game_dir and
 * uninstall_game are built on remove_tree. uninstall_game runs its running-game check and the
 * deletion back to back in one blocking task. Only after that task succeeds does it drop the
 * game's records from the installs list under that list's mutex, and it calls save_installs once
 * that lock's scope has closed.
 */
#include "install/game_folder.hpp"

#include <algorithm>
#include <mutex>
#include <system_error>

#include <fmt/core.h>

#include "common/errors.hpp"
#include "install/installs_file.hpp"
#include "platform/task.hpp"
#include "state/app_state.hpp"

namespace forge::install {

namespace fs = std::filesystem;

namespace {

// Whether anything stands at `path` (a link counts as itself, never as its target).
bool stands(const fs::path& path) {
  std::error_code ec;
  // A lookup that fails, for example because a parent cannot be read, also counts as nothing
  // standing, since a set `ec` makes the result false.
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

}  // namespace

std::expected<void, std::string> remove_tree(const fs::path& path) {
  // A missing path returns success before remove_all is called.
  if (!stands(path)) return {};
  std::error_code ec;
  fs::remove_all(path, ec);  // never follows a link
  if (ec) return std::unexpected(app_error_from_io(ec));
  return {};
}

std::optional<fs::path> move_aside(const fs::path& path, std::string_view stem) {
  if (!stands(path)) return std::nullopt;
  // Ends at the first name at which nothing stands: there are only so many entries.
  for (unsigned n = 0;; ++n) {
    const fs::path aside = path.parent_path() / fmt::format("{}.{}", stem, n);
    // Example: for games/foo with stem ".trash" and games/.trash.0 taken, n = 1 gives
    // games/.trash.1.
    if (stands(aside)) continue;
    std::error_code ec;
    fs::rename(path, aside, ec);
    // A failed rename gives nothing and does not try the next free name.
    if (ec) return std::nullopt;
    return aside;
  }
}

std::expected<void, std::string> swap_game_dir(const fs::path& old_copy, const fs::path& game_dir,
                                               const fs::path& staging_dir) {
  // An old copy left from an earlier run is cleared first, so that the rename below finds that
  // name free.
  if (auto removed = remove_tree(old_copy); !removed) return removed;
  std::error_code ec;
  if (stands(game_dir)) {
    fs::rename(game_dir, old_copy, ec);
    if (ec) return std::unexpected(app_error_from_io(ec));
  }
  fs::rename(staging_dir, game_dir, ec);
  if (ec) return std::unexpected(app_error_from_io(ec));
  return remove_tree(old_copy);
}

std::expected<void, std::string> ensure_not_running(AppState& state, std::string_view game_id,
                                                    std::string_view refusal) {
  std::lock_guard lock(state.running.mutex);
  // The running game is read and compared under its own mutex, so it cannot change between the
  // read and the comparison.
  if (state.running.value && state.running.value->game_id == game_id) return std::unexpected(std::string(refusal));
  return {};
}

std::expected<void, std::string> uninstall_game(AppState& state, std::string_view game_id) {
  if (auto valid = validate_game_id(game_id); !valid) return std::unexpected(valid.error());
  const fs::path game_dir = state.data_dir / "games" / std::string(game_id);
  auto removed = platform::run_blocking([&]() -> std::expected<void, std::string> {
    // Asked right before the folder goes, so a game started meanwhile keeps its files.
    if (auto idle = ensure_not_running(state, game_id, "Beende zuerst das Spiel."); !idle) return idle;
    return remove_tree(game_dir);
  });
  // The outer expected carries a failure of the blocking task itself, and the inner one carries
  // the body's refusal or file error. Either failure leaves the records as they were.
  if (!removed) return std::unexpected(removed.error());
  if (!*removed) return std::unexpected(removed->error());

  {
    std::lock_guard lock(state.installs.mutex);
    auto& list = state.installs.value;
    // Erase-remove drops every record with this id, duplicates included, and leaves the list
    // unchanged when none matches.
    list.erase(std::remove_if(list.begin(), list.end(), [&](const Installation& r) { return r.gameId == game_id; }),
               list.end());
  }
  return save_installs(state);
}

}  // namespace forge::install
