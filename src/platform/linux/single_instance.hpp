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
#include <variant>
#include <vector>

namespace forge::platform {

struct SecondLaunch {
  std::vector<std::string> args;  // the whole command line, program first
  std::string cwd;
};

// This process's own command line (from /proc/self/cmdline) and working folder.
SecondLaunch this_launch();

// What a start finds when another instance holds the lock: it took the hand-over, or it did not
// take it within the patience (it hangs, or is still starting up and never began to listen).
enum class OtherInstance { TookOver, DidNotAnswer };

// The line a start writes on standard error when the running instance did not answer.
inline constexpr const char* kNoAnswerText = "Tolvara Forge läuft schon, antwortet aber nicht";

class InstanceGuard {
 public:
  // Becomes the running instance (a guard), or hands `launch` to the one that runs. `patience`
  // bounds the wait for a running instance that does not take the hand-over.
  static std::expected<std::variant<InstanceGuard, OtherInstance>, std::string> acquire(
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
