#include "play/launch.hpp"

#include <algorithm>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "account/library.hpp"
#include "account/service.hpp"
#include "account/status.hpp"
#include "common/errors.hpp"
#include "common/time.hpp"
#include "library/claim.hpp"
#include "play/exit_watcher.hpp"
#include "play/game_commands.hpp"
#include "play/main_window.hpp"
#include "runtime/engine.hpp"

namespace forge::play {

namespace fs = std::filesystem;

namespace {

std::unexpected<std::string> reject(std::string_view text) { return std::unexpected(std::string(text)); }

bool regular_file_at(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool game_running(AppState& state) {
  std::lock_guard lock(state.running.mutex);
  return state.running.value.has_value();
}

bool signed_in(AppState& state) { return state.account && account::status_snapshot(*state.account).signedIn; }

bool in_library(AppState& state, const std::string& game_id) {
  const auto library = account::library_snapshot(*state.account);
  return std::any_of(library.begin(), library.end(),
                     [&](const account::LibraryEntry& e) { return e.gameId == game_id; });
}

std::optional<install::Installation> installation_of(AppState& state, const std::string& game_id) {
  std::lock_guard lock(state.installs.mutex);
  for (const install::Installation& record : state.installs.value)
    if (record.gameId == game_id) return record;
  return std::nullopt;
}

// On this platform the files of a running game are not protected, so a game whose install is
// under way (and may swap its folder) is not started.
bool installing(AppState& state, const std::string& game_id) {
  std::lock_guard lock(state.download_controls.mutex);
  return state.download_controls.value.contains(game_id);
}

// Takes the launch back when its watcher could not be started: the slot is emptied and the game
// ended, so nothing is left running that no watcher would ever record or clear.
void undo_launch(AppState& state, const std::shared_ptr<GameProcess>& process) {
  {
    std::lock_guard lock(state.running.mutex);
    if (state.running.value && state.running.value->process == process) state.running.value.reset();
  }
  std::lock_guard lock(process->lock);
  (void)process->process.terminate();
}

}  // namespace

std::string launch_error_text(std::string_view error) {
  return fmt::format("Spiel konnte nicht gestartet werden: {}", error);
}

std::expected<void, std::string> start_detached_thread(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
    return {};
  } catch (const std::system_error& e) {
    return std::unexpected(fmt::format("{} (os error {})", e.code().message(), e.code().value()));
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

LaunchPaths launch_paths(const fs::path& data_dir, const install::Installation& record) {
  LaunchPaths paths;
  paths.game_dir = data_dir / "games" / record.gameId;
  paths.pack = paths.game_dir / fs::path(record.packFile);
  paths.engine = runtime::runtime_exe_path(data_dir, record.runtime);
  return paths;
}

std::expected<std::string, std::string> launch_game(const platform::AppHandle& app, AppState& state,
                                                    const std::string& game_id, const ThreadStarter& start_thread) {
  if (auto valid = validate_game_id(game_id); !valid) return std::unexpected(valid.error());
  if (game_running(state)) return reject(kAlreadyRunningText);
  if (!signed_in(state)) return reject(library::kSignInFirstText);
  if (!in_library(state, game_id)) return reject(kNotInLibraryText);
  const std::optional<install::Installation> record = installation_of(state, game_id);
  if (!record) return reject(kNotInstalledText);
  if (installing(state, game_id)) return reject(kInstallingText);

  const LaunchPaths paths = launch_paths(state.data_dir, *record);
  if (!regular_file_at(paths.pack) || !regular_file_at(paths.engine)) return reject(kFilesMissingText);

  auto process = platform::Process::spawn(paths.engine, {"--main-pack", paths.pack.string()}, paths.game_dir);
  if (!process) return std::unexpected(launch_error_text(process.error()));

  const auto start_instant = forge::clock().now_mono();
  const auto started_at = forge::clock().now_utc();
  std::shared_ptr<GameProcess> shared(new GameProcess{{}, std::move(*process)});

  RunningGame game{game_id, started_at, start_instant, shared};
  const RunningGameInfo answer = running_snapshot(game);
  {
    std::lock_guard lock(state.running.mutex);
    state.running.value = std::move(game);
  }

  // The slot is filled only here, on the UI thread, and only the watcher empties it; it is
  // started before anything else can go wrong, and taken back when it cannot be started.
  auto watcher = [app, game_id, shared]() mutable { watch_game_exit(std::move(app), std::move(game_id), std::move(shared)); };
  if (auto started = start_thread(std::move(watcher)); !started) {
    undo_launch(state, shared);
    return std::unexpected(launch_error_text(started.error()));
  }

  if (auto window = find_main_window(app)) app->host().window_op(*window, platform::WindowOp::Minimize);
  return serialize_running_game(answer);
}

}  // namespace forge::play
