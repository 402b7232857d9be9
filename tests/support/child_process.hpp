// A program started by a test: the launcher, the host probe or the local shop.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace forge::test {

class ChildProcess {
 public:
  // Starts `argv` (argv[0] a path, or a bare name looked up in PATH) with this process's environment, in which each "NAME=value"
  // of `env` replaces its namesake or is added. Standard input is /dev/null; standard output and
  // error go to `log` (created afresh), or to `out` and `log` when `out` is given.
  ChildProcess(std::vector<std::string> argv, const std::filesystem::path& log, const std::vector<std::string>& env = {},
               const std::optional<std::filesystem::path>& out = std::nullopt);
  // A child that still runs is killed (woken first, should it be stopped) and reaped.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Sent only while the child has not been reaped, so never to a process id that is not ours.
  void signal(int sig) const;
  // The wait status once the child has ended within `limit`; none while it still runs.
  std::optional<int> wait(std::chrono::milliseconds limit);
  // Its exit code once it has ended within `limit` (-1 when a signal ended it).
  std::optional<int> wait_exit_code(std::chrono::milliseconds limit);
  bool running() { return started() && !wait(std::chrono::milliseconds(0)); }
  // SIGTERM, then SIGKILL when it has not ended after `grace`.
  void stop(std::chrono::milliseconds grace = std::chrono::seconds(10));
  std::string log_text() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path log_;
};

}  // namespace forge::test
