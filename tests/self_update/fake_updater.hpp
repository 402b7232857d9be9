// A scripted updater for the flow's tests: a check with a delay and a result, a download that
// delivers chunks on a schedule and honours cancellation, and an install with a given result.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "self_update/host_adapter.hpp"

namespace forge::test {

using namespace std::chrono_literals;

class FakeUpdater final : public self_update::UpdaterAdapter {
 public:
  struct Chunk {
    std::chrono::milliseconds delay{0};  // wait before this chunk
    uint64_t length = 0;
  };

  // Script (set before the flow runs).
  std::chrono::milliseconds check_delay{0};
  std::expected<std::optional<self_update::OfferedUpdate>, std::string> check_result = std::optional<self_update::OfferedUpdate>{};
  std::vector<Chunk> chunks;
  std::optional<uint64_t> total;
  std::chrono::milliseconds end_delay{0};  // after the last chunk, before the result
  std::expected<std::string, std::string> download_result = std::string("package bytes");
  std::expected<void, std::string> install_result;

  static std::optional<self_update::OfferedUpdate> offer(std::string version) {
    self_update::OfferedUpdate update;
    update.version = std::move(version);
    return update;
  }

  // Observations.
  std::atomic<int> checks{0};
  std::atomic<bool> check_saw_cancel{false};
  std::atomic<int> downloads{0};
  std::atomic<bool> download_cancelled{false};
  std::atomic<bool> download_finished{false};
  std::atomic<int> installs{0};
  std::string installed_package() const {
    std::lock_guard lock(mutex_);
    return installed_package_;
  }

  std::expected<std::optional<self_update::OfferedUpdate>, std::string> check(
      const self_update::CancelFn& cancelled) override {
    ++checks;
    if (!wait(check_delay, cancelled)) {
      check_saw_cancel = true;
      return std::unexpected(std::string("cancelled"));
    }
    return check_result;
  }

  std::expected<std::string, std::string> download(const self_update::OfferedUpdate&,
                                                    const self_update::ChunkFn& on_chunk,
                                                    const self_update::CancelFn& cancelled) override {
    ++downloads;
    for (const Chunk& chunk : chunks) {
      if (!wait(chunk.delay, cancelled)) return stop();
      on_chunk(chunk.length, total);
    }
    if (!wait(end_delay, cancelled)) return stop();
    download_finished = true;
    return download_result;
  }

  std::expected<void, std::string> install(const self_update::OfferedUpdate&, std::string package) override {
    ++installs;
    std::lock_guard lock(mutex_);
    installed_package_ = std::move(package);
    return install_result;
  }

 private:
  // Sleeps in short slices; false when cancelled meanwhile.
  static bool wait(std::chrono::milliseconds d, const self_update::CancelFn& cancelled) {
    const auto until = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < until) {
      if (cancelled && cancelled()) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }
  std::expected<std::string, std::string> stop() {
    download_cancelled = true;
    return std::unexpected(std::string("cancelled"));
  }

  mutable std::mutex mutex_;
  std::string installed_package_;
};

}  // namespace forge::test
