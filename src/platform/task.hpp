// The task runtime: one thread per task, a wake-up signal, a watched value, and fatal faults.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>

namespace forge::platform {

// Writes the message and a line break to standard error and ends the process at once (abort):
// no unwinding, no clean-up, no exit handler.
[[noreturn]] void fatal(std::string_view message);

// Runs `body` on a new detached thread. Nothing waits for it. A thread that cannot be started, or
// an exception that escapes `body`, is fatal.
void spawn_task(std::string_view name, std::function<void()> body);

// Heavy file work of a task. Runs `work` and gives its result; an exception escaping it becomes
// "Interner Fehler: {}" with its text.
template <class F>
auto run_blocking(F&& work) -> std::expected<std::invoke_result_t<F>, std::string> {
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
      work();
      return {};
    } else {
      return work();
    }
  } catch (const std::exception& e) {
    return std::unexpected(std::string("Interner Fehler: ") + e.what());
  } catch (...) {
    return std::unexpected(std::string("Interner Fehler: unbekannter Fehler"));
  }
}

// Wakes one waiting loop. Keeps at most one pending wake: a wake given while nobody waits ends
// the next wait at once; further wakes meanwhile change nothing. Giving never blocks.
class WakeSignal {
 public:
  void notify();
  // Waits until a wake is given or `timeout` has passed; true when woken. Consumes the wake.
  bool wait_for(std::chrono::steady_clock::duration timeout);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool pending_ = false;
};

// A single value with change notification. The writer side is `WatchSender`; readers subscribe
// and wait for the next change. Writes are stored even without readers.
template <class T>
class WatchSender;

template <class T>
class WatchReceiver {
 public:
  // The current value.
  T get() const {
    std::lock_guard lock(state_->mutex);
    return state_->value;
  }
  // The current value, marking it as seen.
  T borrow_and_update() {
    std::lock_guard lock(state_->mutex);
    seen_ = state_->version;
    return state_->value;
  }
  // Waits for a version newer than the last one seen (returns at once when there is one).
  // False when the writer side is gone and nothing new is left to see.
  bool changed() {
    std::unique_lock lock(state_->mutex);
    state_->cv.wait(lock, [&] { return state_->version != seen_ || !state_->writer_alive; });
    if (state_->version != seen_) {
      seen_ = state_->version;
      return true;
    }
    return false;
  }

 private:
  friend class WatchSender<T>;
  struct State {
    mutable std::mutex mutex;
    std::condition_variable cv;
    T value;
    uint64_t version = 0;
    bool writer_alive = true;
  };
  explicit WatchReceiver(std::shared_ptr<State> s) : state_(std::move(s)) {
    std::lock_guard lock(state_->mutex);  // the writer may be sending on another thread
    seen_ = state_->version;
  }
  std::shared_ptr<State> state_;
  uint64_t seen_ = 0;
};

template <class T>
class WatchSender {
 public:
  explicit WatchSender(T initial) : state_(std::make_shared<State>()) { state_->value = std::move(initial); }
  ~WatchSender() {
    {
      std::lock_guard lock(state_->mutex);
      state_->writer_alive = false;
    }
    state_->cv.notify_all();
  }
  WatchSender(const WatchSender&) = delete;
  WatchSender& operator=(const WatchSender&) = delete;

  void send(T value) {
    {
      std::lock_guard lock(state_->mutex);
      state_->value = std::move(value);
      ++state_->version;
    }
    state_->cv.notify_all();
  }
  T get() const {
    std::lock_guard lock(state_->mutex);
    return state_->value;
  }
  WatchReceiver<T> subscribe() const { return WatchReceiver<T>(state_); }

 private:
  using State = typename WatchReceiver<T>::State;
  std::shared_ptr<State> state_;
};

}  // namespace forge::platform
