/*
 * Allows one running instance per folder. The first launch holds an exclusive flock on
 * instance.lock and listens on instance.sock; later launches fail to get the lock, connect, send
 * their arguments and working folder as one JSON line and wait for "ok". serve starts an Acceptor
 * that decodes each line, passes it to the handler and then acknowledges. State stops the acceptor
 * before unlinking the socket file, and the lock is released when its descriptor closes.
 */
#include "platform/linux/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/linux/unix_socket.hpp"

namespace forge::platform {

namespace {

// Applied to reads and writes on both ends, so a stalled peer cannot block either side for long.
constexpr std::chrono::milliseconds io_timeout{2000};

std::string encode(const SecondLaunch& launch) {
  nlohmann::json message = {{"args", launch.args}, {"cwd", launch.cwd}};
  // Invalid UTF-8 in an argument is replaced instead of throwing; the trailing newline ends the
  // line LineReader reads.
  return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::optional<SecondLaunch> decode(const std::string& line) {
  auto message = nlohmann::json::parse(line, nullptr, false);
  // Anything but an object with an array "args" and a string "cwd" is refused, and one non-string
  // argument drops the whole message.
  if (!message.is_object()) return std::nullopt;
  auto args = message.find("args");
  auto cwd = message.find("cwd");
  if (args == message.end() || !args->is_array() || cwd == message.end() || !cwd->is_string())
    return std::nullopt;
  SecondLaunch launch;
  for (const auto& arg : *args) {
    if (!arg.is_string()) return std::nullopt;
    launch.args.push_back(arg.get<std::string>());
  }
  launch.cwd = cwd->get<std::string>();
  return launch;
}

// One attempt to hand over; true once the running instance has confirmed it.
std::expected<bool, std::string> hand_over(const std::filesystem::path& socket, const SecondLaunch& launch) {
  auto conn = connect_unix(socket);
  // A refused connection means retry, but a socket owned by another user ends acquire with an
  // error.
  if (!conn) return false;  // not listening (yet): the caller tries again
  auto uid = peer_uid(conn->get());
  if (!uid) return std::unexpected(uid.error());
  if (*uid != ::getuid()) return std::unexpected("Der Socket " + socket.string() + " gehört einem anderen Benutzer");
  set_io_timeout(conn->get(), io_timeout);
  if (!write_all(conn->get(), encode(launch))) return false;
  // The answer is limited to 64 bytes and only an exact "ok" counts as confirmation.
  LineReader reader(conn->get(), 64);
  auto ack = reader.next();
  return ack && *ack == "ok";
}

}  // namespace

SecondLaunch this_launch() {
  SecondLaunch launch;
  // Arguments are NUL-separated: "app\0--x\0" gives ["app", "--x"], and the final NUL adds no
  // empty argument because the loop stops at the end.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    launch.args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  std::error_code ec;
  // If the working folder cannot be read, cwd is left empty rather than failing.
  launch.cwd = std::filesystem::current_path(ec).string();
  return launch;
}

struct InstanceGuard::State {
  Fd lock;
  std::filesystem::path socket_path;
  Fd listener;
  std::unique_ptr<Acceptor> acceptor;

  // The acceptor stops before the socket file is unlinked; the remaining members are then
  // destroyed in reverse order, so the lock is released last.
  ~State() {
    acceptor.reset();
    if (!socket_path.empty()) ::unlink(socket_path.c_str());
  }
};

InstanceGuard::InstanceGuard(std::unique_ptr<State> state) : state_(std::move(state)) {}
InstanceGuard::InstanceGuard(InstanceGuard&&) noexcept = default;
InstanceGuard& InstanceGuard::operator=(InstanceGuard&&) noexcept = default;
InstanceGuard::~InstanceGuard() = default;

std::expected<std::variant<InstanceGuard, OtherInstance>, std::string> InstanceGuard::acquire(
    const std::filesystem::path& dir, const SecondLaunch& launch, std::chrono::milliseconds patience) {
  const auto lock_path = dir / "instance.lock";
  const auto socket_path = dir / "instance.sock";
  // O_NOFOLLOW refuses a symbolic link as the lock file; O_CLOEXEC keeps the descriptor out of
  // child processes.
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return std::unexpected("Sperrdatei " + lock_path.string() + ": " + std::strerror(errno));

  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    // Non-blocking: a lock held by another instance fails at once with EWOULDBLOCK instead of
    // waiting.
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      // We are the running instance. A socket file left by a crashed one is replaced.
      if (::unlink(socket_path.c_str()) != 0 && errno != ENOENT)
        return std::unexpected("Socket " + socket_path.string() + ": " + std::strerror(errno));
      auto listener = listen_unix(socket_path);
      if (!listener) return std::unexpected(listener.error());
      auto state = std::make_unique<State>();
      state->lock = std::move(lock);
      state->socket_path = socket_path;
      state->listener = std::move(*listener);
      return InstanceGuard(std::move(state));
    }
    // EINTR is treated like a busy lock and leads to a hand-over attempt.
    if (errno != EWOULDBLOCK && errno != EINTR)
      return std::unexpected("Sperrdatei " + lock_path.string() + ": " + std::strerror(errno));

    auto handed = hand_over(socket_path, launch);
    if (!handed) return std::unexpected(handed.error());
    if (*handed) return OtherInstance::TookOver;
    // The deadline is checked after each attempt, so even zero patience makes one attempt;
    // attempts repeat every 50 ms.
    if (std::chrono::steady_clock::now() >= deadline) return OtherInstance::DidNotAnswer;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void InstanceGuard::serve(std::function<void(SecondLaunch)> on_launch) {
  // Does nothing without state, or once serving has started, because the listener has been moved
  // into the acceptor.
  if (!state_ || state_->acceptor || !state_->listener) return;
  state_->acceptor = std::make_unique<Acceptor>(std::move(state_->listener), [on_launch = std::move(on_launch)](Fd conn) {
    set_io_timeout(conn.get(), io_timeout);
    // A request line may be up to 1 MiB; a missing or undecodable line closes without "ok", so the
    // sender's hand_over returns false and it tries again.
    LineReader reader(conn.get(), 1024 * 1024);
    auto line = reader.next();
    if (!line) return;
    auto launch = decode(*line);
    if (!launch) return;
    on_launch(std::move(*launch));
    // The acknowledgement is written only after on_launch returns.
    write_all(conn.get(), "ok\n");
  });
}

}  // namespace forge::platform
