#include "play/exit_watcher.hpp"

#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "account/service.hpp"
#include "account/status.hpp"
#include "common/time.hpp"
#include "play/main_window.hpp"
#include "play/sessions.hpp"
#include "state/app_state.hpp"

namespace forge::play {

namespace {

// Sleeps between checks and holds the process lock only for the check itself, which does not
// wait. A check that fails ends the wait like the end of the game.
void wait_for_end(GameProcess& game) noexcept {
  for (;;) {
    std::this_thread::sleep_for(kExitCheckInterval);
    try {
      std::lock_guard lock(game.lock);
      auto ended = game.process.try_wait();
      if (!ended || *ended) return;
    } catch (...) {
      return;
    }
  }
}

// Queues the run for the account that is open now and gives the game's library entry; nothing
// without an open account. The queue write's failure is dropped: the sessions stay queued in
// memory and reach the file with the next successful write.
std::optional<account::LibraryEntry> record_play_time(account::AccountService& service, const std::string& game_id,
                                                      std::chrono::system_clock::time_point started_at,
                                                      double seconds) {
  const std::vector<account::Pending> sessions = play_sessions(game_id, started_at, seconds);
  std::optional<account::LibraryEntry> entry;
  {
    std::lock_guard lock(service.open_account_lock);
    if (!service.open_account) return std::nullopt;
    account::AccountStore& store = *service.open_account;
    (void)account::enqueue_pending(store, sessions);
    for (account::LibraryEntry& e : account::build_library(store)) {
      if (e.gameId == game_id) {
        entry = std::move(e);
        break;
      }
    }
  }
  service.wake.notify();
  account::emit_account_changes(service);
  return entry;
}

void handle_exit(const platform::AppHandle& app, const std::string& game_id) {
  GameExited exited{game_id, 0.0, std::nullopt};
  if (std::shared_ptr<AppState> state = app->state<AppState>()) {
    std::optional<RunningGame> record;
    {
      std::lock_guard lock(state->running.mutex);
      record = std::move(state->running.value);
      state->running.value.reset();
    }
    if (record) {
      exited.seconds = std::chrono::duration<double>(forge::clock().now_mono() - record->start_instant).count();
      if (state->account)
        exited.entry = record_play_time(*state->account, game_id, record->started_at, exited.seconds);
    }
  }
  app->host().emit("game-exited", serialize_game_exited(exited));
  if (auto window = find_main_window(app)) {
    app->host().window_op(*window, platform::WindowOp::Unminimize);
    app->host().window_op(*window, platform::WindowOp::SetFocus);
  }
}

}  // namespace

std::string serialize_game_exited(const GameExited& exited) { return json::to_compact(exited); }

void watch_game_exit(platform::AppHandle app, std::string game_id, std::shared_ptr<GameProcess> process) noexcept {
  if (process) wait_for_end(*process);
  if (!app) return;
  try {
    handle_exit(app, game_id);
  } catch (...) {
    // Only an allocation can fail here, and only after the slot has been emptied: there is
    // nobody left to tell.
  }
}

}  // namespace forge::play
