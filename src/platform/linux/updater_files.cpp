// The Linux side of the self-updater: the installer's private folder and its detached start.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/updater.hpp"

// environ is handed unchanged to posix_spawn, so the started program inherits this process's
// environment.
extern char** environ;

namespace forge::platform {

namespace {

// The result is the system message followed by the number, for example "<message> (os error 2)"
// for errno 2.
std::string os_error(int err) { return std::system_category().message(err) + " (os error " + std::to_string(err) + ")"; }

}  // namespace

std::expected<std::filesystem::path, std::string> write_private_executable(const std::filesystem::path& root,
                                                                           std::string_view name,
                                                                           std::string_view bytes) {
  std::error_code ec;
  // An empty root falls back to the system temporary folder. If that lookup fails, its error
  // message is returned and nothing is created.
  const std::filesystem::path base = root.empty() ? std::filesystem::temp_directory_path(ec) : root;
  if (ec) return std::unexpected(ec.message());
  // mkdtemp makes the folder with mode 0700 and a name nobody else can have taken.
  std::string folder = (base / "tolvara-forge-update-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) return std::unexpected(os_error(errno));
  const std::filesystem::path program = std::filesystem::path(folder) / std::string(name);

  // Every failure after mkdtemp removes the whole folder, so no partly written program is left
  // behind.
  const auto fail = [&](int err) -> std::expected<std::filesystem::path, std::string> {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return std::unexpected(os_error(err));
  };
  // O_EXCL and O_NOFOLLOW make open fail rather than reuse or follow anything already present at
  // that name.
  const int fd = ::open(program.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) return fail(errno);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return fail(err);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  // The mode given to open() is narrowed by the umask; the owner must be able to run it.
  if (::fchmod(fd, 0700) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(err);
  }
  // close can report a deferred write error, so its result counts as well.
  if (::close(fd) != 0) return fail(errno);
  return program;
}

std::expected<void, std::string> start_detached(const std::filesystem::path& program,
                                                const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (int err = posix_spawn_file_actions_init(&actions)) return std::unexpected(os_error(err));
  if (int err = posix_spawnattr_init(&attr)) {
    posix_spawn_file_actions_destroy(&actions);
    return std::unexpected(os_error(err));
  }
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // SETSID puts the child in a new session, apart from this process's terminal and process group.
  // The child's signal mask is emptied and every signal is reset to its default, so nothing this
  // process blocks or ignores carries over.
  int err = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (!err) err = posix_spawnattr_setsigmask(&attr, &none);
  if (!err) err = posix_spawnattr_setsigdefault(&attr, &all);
  if (!err) err = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // In the child, standard input reads /dev/null and standard output and error stay inherited.
  // Every higher descriptor is closed.
  if (!err) err = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  // The child starts with the program's own folder as its working directory.
  if (!err) err = posix_spawn_file_actions_addchdir_np(&actions, program.parent_path().c_str());

  std::vector<std::string> argv_text;
  argv_text.push_back(program.string());
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  // The spawn happens only if every setup step succeeded, and the first failing step's error is
  // the one reported. Both attribute objects are destroyed in either case. The child is never
  // waited for, which leaves it running on its own.
  if (!err) err = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (err) return std::unexpected(os_error(err));
  return {};
}

}  // namespace forge::platform
