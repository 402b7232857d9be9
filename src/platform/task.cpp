#include "platform/task.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>

namespace forge::platform {

namespace {

// Writes everything to standard error, retrying short and interrupted writes; unbuffered, so
// nothing is left behind when the process aborts right after.
void write_stderr(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// Thread names are limited to 15 bytes; cut at a character boundary.
std::string thread_name(std::string_view name) {
  std::string out(name.substr(0, name.find('\0')));
  if (out.size() > 15) {
    size_t cut = 15;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  return out;
}

}  // namespace

void fatal(std::string_view message) {
  std::string line(message);
  line.push_back('\n');
  write_stderr(line);
  std::abort();
}

void spawn_task(std::string_view name, std::function<void()> body) {
  std::string task_name(name);
  try {
    std::thread thread([task_name, body = std::move(body)]() mutable {
      pthread_setname_np(pthread_self(), thread_name(task_name).c_str());
      try {
        body();
      } catch (const std::exception& e) {
        fatal("task " + task_name + " failed: " + e.what());
      } catch (...) {
        fatal("task " + task_name + " failed: unknown exception");
      }
    });
    thread.detach();
  } catch (const std::system_error& e) {
    fatal("task " + task_name + " could not be started: " + e.what());
  }
}

void WakeSignal::notify() {
  {
    std::lock_guard lock(mutex_);
    pending_ = true;
  }
  cv_.notify_one();
}

bool WakeSignal::wait_for(std::chrono::steady_clock::duration timeout) {
  using clock = std::chrono::steady_clock;
  const auto now = clock::now();
  // A very long time-out must not overflow the deadline.
  const auto deadline = timeout >= clock::time_point::max() - now ? clock::time_point::max() : now + timeout;
  std::unique_lock lock(mutex_);
  // The predicate is checked under the lock before waiting, so a wake given before the wait (or
  // between a caller's own check and the wait) is never lost; spurious wake-ups wait again.
  if (!cv_.wait_until(lock, deadline, [this] { return pending_; })) return false;
  pending_ = false;
  return true;
}

}  // namespace forge::platform
