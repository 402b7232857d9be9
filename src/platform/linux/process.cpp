// Child processes through posix_spawn: an argument vector (no shell), a working folder, the
// launcher's environment and standard streams, and no other inherited descriptor.
#include "platform/process.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include <fmt/core.h>

extern char** environ;

namespace forge::platform {

namespace {

std::string os_error_text(int code) {
  return fmt::format("{} (os error {})", std::system_category().message(code), code);
}

// Owns the spawn attributes for the duration of one spawn call.
struct FileActions {
  posix_spawn_file_actions_t actions;
  bool ready = false;
  FileActions() { ready = posix_spawn_file_actions_init(&actions) == 0; }
  ~FileActions() {
    if (ready) posix_spawn_file_actions_destroy(&actions);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
};

}  // namespace

std::expected<Process, std::string> Process::spawn(const std::filesystem::path& program,
                                                   const std::vector<std::string>& args,
                                                   const std::filesystem::path& cwd) {
  FileActions fa;
  if (!fa.ready) return std::unexpected(os_error_text(ENOMEM));
  const std::string cwd_text = cwd.string();
  if (int rc = posix_spawn_file_actions_addchdir_np(&fa.actions, cwd_text.c_str()); rc != 0)
    return std::unexpected(os_error_text(rc));
  // Standard streams stay; every other descriptor of the launcher is closed in the child.
  if (int rc = posix_spawn_file_actions_addclosefrom_np(&fa.actions, 3); rc != 0)
    return std::unexpected(os_error_text(rc));

  const std::string program_text = program.string();
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program_text.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  // glibc reports a failed chdir or exec in the child as the result of the call itself.
  const int rc = posix_spawn(&pid, program_text.c_str(), &fa.actions, nullptr, argv.data(), environ);
  if (rc != 0) return std::unexpected(os_error_text(rc));
  return Process(pid);
}

Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), reaped_(std::exchange(other.reaped_, true)) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    pid_ = std::exchange(other.pid_, -1);
    reaped_ = std::exchange(other.reaped_, true);
  }
  return *this;
}

// A child that still runs keeps running; it is neither signalled nor waited for.
Process::~Process() = default;

std::expected<bool, std::string> Process::try_wait() {
  if (reaped_ || pid_ <= 0) return true;
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      return true;
    }
    if (r == 0) return false;
    if (errno == EINTR) continue;
    return std::unexpected(os_error_text(errno));
  }
}

std::expected<void, std::string> Process::terminate() {
  if (reaped_ || pid_ <= 0) return {};
  if (::kill(pid_, SIGKILL) != 0) {
    // The child is ours and not reaped, so it still exists (perhaps as a zombie); ESRCH can only
    // mean it is gone already, which counts as terminated.
    if (errno != ESRCH) return std::unexpected(os_error_text(errno));
  }
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, 0);
    if (r == pid_) break;
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno == ECHILD) break;  // reaped elsewhere: it has ended
    if (r < 0) return std::unexpected(os_error_text(errno));
  }
  reaped_ = true;
  return {};
}

}  // namespace forge::platform
