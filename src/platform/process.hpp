// A child process started with an argument vector and a working folder (no shell).
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace forge::platform {

class Process {
 public:
  // Starts `program` with `args` (not including the program itself) in `cwd`. The child inherits
  // the environment and the standard streams; no other descriptor is passed on.
  static std::expected<Process, std::string> spawn(const std::filesystem::path& program,
                                                   const std::vector<std::string>& args,
                                                   const std::filesystem::path& cwd);
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();  // never kills or waits; a child that still runs keeps running

  // Checks without waiting: true once the process has ended (it is then reaped).
  std::expected<bool, std::string> try_wait();
  // Ends the process; one that has already ended counts as terminated.
  std::expected<void, std::string> terminate();
  int pid() const { return pid_; }

 private:
  explicit Process(int pid) : pid_(pid) {}
  int pid_ = -1;
  bool reaped_ = false;
};

}  // namespace forge::platform
