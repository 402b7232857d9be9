/*
 * Decides at start whether to update the launcher, then carries it out. The check runs on its own
 * task within a time limit, and a skip rule passes over a version that keeps failing. The download
 * is watched on another task, with its progress labels sent to the update window, before the
 * package is handed to the installer. Every outcome except Installing starts the account loop and
 * sets the gate to Ready. run_update_flow prints each outcome on standard error.
 */
#include "self_update/flow.hpp"

#include <fmt/core.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>

#include "common/text.hpp"
#include "common/time.hpp"
#include "platform/task.hpp"
#include "self_update/attempt.hpp"
#include "self_update/window.hpp"

namespace forge::self_update {

namespace {

using Kind = UpdateOutcome::Kind;
using CheckResult = std::expected<std::optional<OfferedUpdate>, std::string>;
using DownloadResult = std::expected<std::string, std::string>;

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::Skipped: return "Skipped";
    case Kind::NoUpdate: return "NoUpdate";
    case Kind::CheckFailed: return "CheckFailed";
    case Kind::SkippedFailedVersion: return "SkippedFailedVersion";
    case Kind::UpdateFailed: return "UpdateFailed";
    case Kind::Installing: return "Installing";
  }
  return "?";
}

uint64_t unix_seconds_now() {
  const auto since = forge::clock().now_utc().time_since_epoch();
  // A clock before the epoch gives 0 instead of a wrapped unsigned value.
  if (since.count() < 0) return 0;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

// The check runs on a thread of its own so the flow can stop waiting for it after the limit;
// an abandoned check is told through its cancel predicate and ends by itself.
std::optional<CheckResult> check_within(std::shared_ptr<UpdaterAdapter> updater, std::chrono::milliseconds limit) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<CheckResult> result;
    std::atomic<bool> abandoned{false};
  };
  // Both sides hold the state through shared_ptr, so an abandoned task can still store its result
  // after this function has returned.
  auto shared = std::make_shared<Shared>();
  platform::spawn_task("update-check", [shared, updater = std::move(updater)] {
    CheckResult result = updater->check([shared] { return shared->abandoned.load(); });
    {
      std::lock_guard lock(shared->mutex);
      shared->result = std::move(result);
    }
    shared->cv.notify_all();
  });
  std::unique_lock lock(shared->mutex);
  // The predicate guards against spurious wakeups and against a notify that arrived before the
  // wait began.
  shared->cv.wait_for(lock, limit, [&] { return shared->result.has_value(); });
  // A result that is there counts, even when the limit has just run out.
  if (shared->result) return std::move(shared->result);
  // Setting abandoned makes the updater's cancel predicate return true; a result the task stores
  // later is never read.
  shared->abandoned = true;
  return std::nullopt;
}

struct Progress {
  uint64_t length = 0;
  std::optional<uint64_t> total;
};

// The download runs on a thread of its own and hands each chunk to the flow through a queue;
// the flow handles queued chunks before the end of the download and cancels on a stall.
class DownloadWatch {
 public:
  DownloadWatch(const platform::AppHandle& app, std::chrono::milliseconds stall_limit)
      : app_(app), stall_limit_(stall_limit) {}

  DownloadResult run(std::shared_ptr<UpdaterAdapter> updater, const OfferedUpdate& update) {
    // The task holds its own copy of the pointer, so the shared state outlives this watch when the
    // flow stops waiting after a stall.
    auto shared = shared_;
    platform::spawn_task("update-download", [shared, updater = std::move(updater), update] {
      DownloadResult result = updater->download(
          update,
          [shared](uint64_t length, std::optional<uint64_t> total) {
            {
              std::lock_guard lock(shared->mutex);
              shared->queue.push_back({length, total});
            }
            shared->cv.notify_all();
          },
          [shared] { return shared->cancelled.load(); });
      {
        std::lock_guard lock(shared->mutex);
        shared->done = std::move(result);
      }
      shared->cv.notify_all();
    });

    while (true) {
      std::unique_lock lock(shared->mutex);
      // The deadline is set anew on every pass, so the stall limit counts from the last chunk
      // handled, not from the start of the download.
      const auto deadline = std::chrono::steady_clock::now() + stall_limit_;
      shared->cv.wait_until(lock, deadline, [&] { return !shared->queue.empty() || shared->done.has_value(); });
      // Queued chunks are handled before the end is checked, one per pass, with the lock released
      // while each is handled.
      if (!shared->queue.empty()) {
        Progress message = shared->queue.front();
        shared->queue.pop_front();
        lock.unlock();
        handle(message);
        continue;
      }
      if (shared->done) {
        // Chunks queued since the last pass are handled after the result is taken, so the byte
        // total is complete before returning.
        std::deque<Progress> rest;
        rest.swap(shared->queue);
        DownloadResult result = std::move(*shared->done);
        lock.unlock();
        for (const Progress& message : rest) handle(message);
        return result;
      }
      // Neither a chunk nor the end arrived within the limit. The download is told to cancel, and
      // the flow fails with "stalled" without waiting for it to finish.
      shared->cancelled = true;
      return std::unexpected(std::string("stalled"));
    }
  }

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<Progress> queue;
    std::optional<DownloadResult> done;
    std::atomic<bool> cancelled{false};
  };

  void handle(const Progress& message) {
    // Each message carries one chunk's length, so bytes_ is the running total passed to the label.
    bytes_ += message.length;
    UpdateProgress progress = progress_label(bytes_, message.total);
    // An event goes out only when the label changes, so many chunks with the same label produce
    // one event.
    if (last_label_ && *last_label_ == progress.label) return;
    emit_update_progress(app_, progress);
    last_label_ = progress.label;
  }

  const platform::AppHandle& app_;
  std::chrono::milliseconds stall_limit_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  uint64_t bytes_ = 0;
  std::optional<std::string> last_label_;
};

bool skip_offered_version(const std::optional<InstallAttempt>& previous, const std::string& version, uint64_t now) {
  // A version is skipped only after at least two hand-overs and only within the window since the
  // last one. If the clock reads earlier than `last`, the version is never skipped.
  return previous && previous->version == version && previous->attempts >= 2 && now >= previous->last &&
         now - previous->last < kSkipWindowSeconds;
}

}  // namespace

std::string outcome_debug_form(const UpdateOutcome& outcome) {
  switch (outcome.kind) {
    case Kind::Skipped:
    case Kind::NoUpdate:
    case Kind::Installing: return std::string(kind_name(outcome.kind));
    // Kinds that carry text show it quoted in parentheses after the kind's name.
    default: return fmt::format("{}({})", kind_name(outcome.kind), text::debug_quoted(outcome.text));
  }
}

namespace {

UpdateOutcome decide(const FlowSteps& steps) {
  // Every path that does not install goes through here: account loop first, then the pages.
  const auto release = [&] {
    steps.start_account_loop();
    steps.gate->set(GateState::Ready);
  };

  const uint64_t now = unix_seconds_now();
  std::optional<std::filesystem::path> attempt_path;
  // Without an app local data folder the path stays empty, and reading and saving the record then
  // do nothing.
  if (auto dir = steps.app->host().app_local_data_dir()) attempt_path = *dir / kAttemptFileName;

  if (!steps.enabled) {
    release();
    return {Kind::Skipped, {}};
  }

  // No result means the limit ran out; an error means the check failed; an empty value means no
  // update is offered.
  auto checked = check_within(steps.updater, steps.timings.check_limit);
  if (!checked) {
    release();
    return {Kind::CheckFailed, "timeout"};
  }
  if (!*checked) {
    release();
    return {Kind::CheckFailed, checked->error()};
  }
  if (!checked->value()) {
    release();
    return {Kind::NoUpdate, {}};
  }
  const OfferedUpdate update = std::move(*checked->value());

  const std::optional<InstallAttempt> previous = read_install_attempt(attempt_path);
  if (skip_offered_version(previous, update.version, now)) {
    release();
    return {Kind::SkippedFailedVersion, update.version};
  }

  // From here on, a failure must also destroy the update window before releasing, which the failed
  // helper does.
  steps.gate->set(GateState::Updating);
  open_update_window(steps.app);

  const auto failed = [&](std::string text) {
    destroy_update_window(steps.app);
    release();
    return UpdateOutcome{Kind::UpdateFailed, std::move(text)};
  };

  DownloadWatch watch(steps.app, steps.timings.stall_limit);
  DownloadResult package = watch.run(steps.updater, update);
  if (!package) return failed(std::move(package.error()));

  // The record is saved before install_update, so this hand-over is counted even when the
  // installation then fails.
  save_install_attempt(attempt_path, next_install_attempt(previous, update.version, now));
  if (auto installed = install_update(*steps.updater, update, std::move(*package)); !installed)
    return failed(std::move(installed.error()));
  return {Kind::Installing, {}};
}

}  // namespace

UpdateOutcome run_update_flow(const FlowSteps& steps) {
  UpdateOutcome outcome = decide(steps);
  std::string line = fmt::format("launcher update: {}\n", outcome_debug_form(outcome));
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  return outcome;
}

}  // namespace forge::self_update
