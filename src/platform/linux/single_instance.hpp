// The single-instance guard. The first process of a user holds a lock in the runtime folder and
// listens on "instance.sock" there; a later process hands its command line and working folder to
// it and then ends. The lock dies with its process, so a crashed instance leaves nothing that
// blocks the next start (its stale socket file is replaced).
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace forge::platform {

struct SecondLaunch {
  std::vector<std::string> args;  // the whole command line, program first
  std::string cwd;
};

// This process's own command line (from /proc/self/cmdline) and working folder.
SecondLaunch this_launch();

class InstanceGuard {
 public:
  // Becomes the running instance, or hands `launch` to the one that runs and gives nullopt.
  // `patience` bounds the wait for a running instance that has not started listening yet.
  static std::expected<std::optional<InstanceGuard>, std::string> acquire(
      const std::filesystem::path& dir, const SecondLaunch& launch,
      std::chrono::milliseconds patience = std::chrono::seconds(10));

  InstanceGuard(InstanceGuard&&) noexcept;
  InstanceGuard& operator=(InstanceGuard&&) noexcept;
  ~InstanceGuard();

  // Accepts hand-overs on a thread of its own; each is passed to `on_launch` on that thread.
  void serve(std::function<void(SecondLaunch)> on_launch);

 private:
  struct State;
  explicit InstanceGuard(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace forge::platform
