/*
 * Runs one helper program to completion with posix_spawnp. Its stdin is /dev/null, and stdout and
 * stderr both go to one anonymous temporary file. Its environment is the shop's with the command's
 * pairs laid over it, and its signal mask and dispositions are reset. The caller polls until the
 * child exits or the time-out passes, then reads the captured output back; failures report only
 * the last lines of it.
 */
#include "proc.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include <fmt/core.h>

#include "util.hpp"

extern char** environ;

namespace shop {
namespace {

std::string tail_lines(const std::string& text, size_t lines) {
  size_t pos = text.size();
  size_t seen = 0;
  while (pos > 0) {
    --pos;
    if (text[pos] == '\n' && pos + 1 < text.size() && ++seen > lines) {
      return text.substr(pos + 1);
    }
  }
  return text;
}

}  // namespace

std::expected<std::string, std::string> run_command(const Command& command) {
  if (command.argv.empty()) return std::unexpected("no program given");
  const std::string& program = command.argv[0];

  char log_template[] = "/tmp/local-shop-cmd-XXXXXX";
  const int log_fd = mkstemp(log_template);
  if (log_fd < 0) return std::unexpected(fmt::format("{}: cannot create output file: {}", program, std::strerror(errno)));
  // Unlinking at once leaves the file reachable only through log_fd, so nothing remains in /tmp
  // whatever happens next.
  unlink(log_template);

  // A map, so a key from command.env replaces the inherited entry instead of appearing twice; the
  // child's environment comes out sorted by key.
  std::map<std::string, std::string> env_map;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry(*e);
    const auto eq = entry.find('=');
    if (eq != std::string::npos) env_map[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [key, value] : command.env) env_map[key] = value;
  std::vector<std::string> env_strings;
  for (const auto& [key, value] : env_map) env_strings.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  // posix_spawnp takes non-const char pointers, so the arguments are copied into strings whose
  // buffers the call may point into.
  std::vector<std::string> args = command.argv;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Both streams share one descriptor and file offset, so their output lands interleaved in the
  // order it was written.
  posix_spawn_file_actions_adddup2(&actions, log_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, log_fd, 2);
  if (!command.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, command.cwd.c_str());
  // The child must not inherit the shop's blocked signals, or it could not be stopped.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  // The shop ignores SIGPIPE, and ignored dispositions survive exec, so that signal and the two
  // stop signals are set back to their defaults in the child.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    close(log_fd);
    return std::unexpected(fmt::format("{} could not be started: {}", program, std::strerror(rc)));
  }

  // Polls with WNOHANG every 20 ms; at the deadline the child is killed with SIGKILL and then
  // reaped, so no zombie is left.
  const auto deadline = std::chrono::steady_clock::now() + command.timeout;
  int status = 0;
  bool timed_out = false;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      status = -1;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  std::string output;
  // The child advanced the shared offset to the end of its output, so it is rewound before reading
  // everything back.
  lseek(log_fd, 0, SEEK_SET);
  char buf[8192];
  for (;;) {
    const ssize_t n = read(log_fd, buf, sizeof buf);
    if (n <= 0) break;
    output.append(buf, static_cast<size_t>(n));
  }
  close(log_fd);

  if (timed_out) {
    return std::unexpected(fmt::format("{} did not finish within {} s; its output:\n{}", program,
                                       command.timeout.count(), tail_lines(output, 15)));
  }
  // A nonzero exit code, a death by signal or a failed wait all count as failure.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    const std::string how = WIFEXITED(status) ? fmt::format("exit code {}", WEXITSTATUS(status))
                            : WIFSIGNALED(status) ? fmt::format("signal {}", WTERMSIG(status))
                                                  : std::string("an unknown status");
    return std::unexpected(fmt::format("{} failed with {}; its output:\n{}", program, how, tail_lines(output, 15)));
  }
  return output;
}

}  // namespace shop
