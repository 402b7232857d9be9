/*
 * Launches a helper program with posix_spawnp, gives it the inherited environment with overrides
 * merged in, and points its standard streams at files. pid_ holds the child's id, or -1 when the
 * launch failed. status_ holds the wait status once waitpid has reaped the child, and every
 * signalling path checks both fields. wait polls without blocking; stop, wait_exit_code and
 * running are built on it, and the destructor kills and reaps any child still alive.
 */
#include "support/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "support/temp_dir.hpp"

extern char** environ;

namespace forge::test {

namespace {

// An entry without '=' counts as its own name, because find returns npos and substr then keeps the
// whole string.
std::string_view name_of(std::string_view entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv, const std::filesystem::path& log,
                           const std::vector<std::string>& env, const std::optional<std::filesystem::path>& out)
    : log_(log) {
  // Owns the strings that envp and args point into, so it must outlive the posix_spawnp call
  // below.
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    bool replaced = false;
    // An inherited entry is dropped when any override has the same name. For example, with env
    // {"HOME=/tmp/x"} the inherited HOME entry is skipped and the override is appended after the
    // loop.
    for (const auto& set : env) replaced = replaced || name_of(set) == name_of(entry);
    if (!replaced) env_text.emplace_back(entry);
  }
  env_text.insert(env_text.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // File actions run in order in the child, so fd 2 is already the log when the dup2 below copies
  // it onto fd 1.
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (out)
    posix_spawn_file_actions_addopen(&actions, 1, out->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  else
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
  // An empty argv or a failed spawn leaves pid_ at -1, which every method treats as nothing to
  // wait for or signal.
  if (argv.empty() || posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGCONT);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void ChildProcess::signal(int sig) const {
  if (pid_ > 0 && !status_) ::kill(pid_, sig);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return status_;
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!status_) {
    int status = 0;
    // WNOHANG returns 0 while the child runs, and only a return equal to pid_ records a status.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = status;
      break;
    }
    // The deadline is checked after the first poll, so a zero limit still makes one check;
    // running() relies on this.
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status_;
}

std::optional<int> ChildProcess::wait_exit_code(std::chrono::milliseconds limit) {
  const std::optional<int> status = wait(limit);
  if (!status) return std::nullopt;
  return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

void ChildProcess::stop(std::chrono::milliseconds grace) {
  if (pid_ <= 0 || status_) return;
  signal(SIGCONT);
  signal(SIGTERM);
  // SIGCONT comes first so that a stopped child can act on SIGTERM. A child still unreaped after
  // `grace` gets SIGKILL and up to ten more seconds.
  if (!wait(grace)) {
    signal(SIGKILL);
    wait(std::chrono::seconds(10));
  }
}

std::string ChildProcess::log_text() const { return read_file(log_); }

}  // namespace forge::test
