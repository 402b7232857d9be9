/*
 * Fd owns one descriptor and closes it on destruction or on move assignment. listen_unix and
 * connect_unix build the address from a path and return German error texts on failure. LineReader
 * buffers what recv delivers and hands out text up to each line break. Acceptor runs loop on its
 * own thread and polls the listener together with an eventfd that its destructor writes to. It
 * hands each connection whose peer uid equals getuid to the callback.
 */
#include "platform/linux/unix_socket.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace forge::platform {

namespace {

std::string errno_text(int err) { return std::strerror(err); }

std::expected<sockaddr_un, std::string> address_of(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string text = path.string();
  // The path plus its terminating NUL must fit sun_path. A path exactly sizeof sun_path bytes long
  // is refused, because the copy below includes the NUL.
  if (text.size() >= sizeof addr.sun_path)
    return std::unexpected("Der Pfad des Sockets ist zu lang: " + text);
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return addr;
}

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<Fd, std::string> listen_unix(const std::filesystem::path& path) {
  auto addr = address_of(path);
  if (!addr) return std::unexpected(addr.error());
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::unexpected("Socket: " + errno_text(errno));
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0)
    return std::unexpected("Socket " + path.string() + ": " + errno_text(errno));
  // The folder is private already; the socket itself is restricted as well.
  if (::chmod(path.c_str(), 0600) != 0) {
    // errno is saved before unlink can overwrite it. The socket file is removed so the path is
    // free again when this attempt fails.
    const int err = errno;
    ::unlink(path.c_str());
    return std::unexpected("Socket " + path.string() + ": " + errno_text(err));
  }
  if (::listen(fd.get(), 16) != 0) {
    const int err = errno;
    ::unlink(path.c_str());
    return std::unexpected("Socket " + path.string() + ": " + errno_text(err));
  }
  return fd;
}

std::expected<Fd, std::string> connect_unix(const std::filesystem::path& path) {
  auto addr = address_of(path);
  if (!addr) return std::unexpected(addr.error());
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::unexpected("Socket: " + errno_text(errno));
  int rc;
  do rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) return std::unexpected("Socket " + path.string() + ": " + errno_text(errno));
  return fd;
}

std::expected<uid_t, std::string> peer_uid(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
    return std::unexpected("SO_PEERCRED: " + errno_text(errno));
  return cred.uid;
}

void set_io_timeout(int fd, std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  // Example: 2500 ms gives tv_sec 2 and tv_usec 500000.
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // send may take only part of the data; the rest goes out on the next pass.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::optional<std::string> LineReader::next() {
  for (;;) {
    if (auto pos = buffer_.find('\n'); pos != std::string::npos) {
      std::string line = buffer_.substr(0, pos);
      buffer_.erase(0, pos + 1);
      return line;
    }
    // This is checked only when no line break is buffered. Each recv adds at most one 16 KiB
    // chunk, so a line whose break arrives in that chunk can still exceed max_line_ by less than a
    // chunk.
    if (buffer_.size() > max_line_) return std::nullopt;
    char chunk[16 * 1024];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    // n == 0 means the peer closed. A buffered partial line without a break is dropped.
    if (n <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

Acceptor::Acceptor(Fd listener, std::function<void(Fd)> on_connection)
    : listener_(std::move(listener)),
      stop_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      on_connection_(std::move(on_connection)) {
  thread_ = std::thread([this] { loop(); });
}

Acceptor::~Acceptor() {
  const uint64_t one = 1;
  if (stop_) {
    const ssize_t n = ::write(stop_.get(), &one, sizeof one);
    (void)n;
  }
  if (thread_.joinable()) thread_.join();
}

void Acceptor::loop() {
  const uid_t self = ::getuid();
  for (;;) {
    pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
    // Without an eventfd, only the listener is polled.
    const int rc = ::poll(fds, stop_ ? 2 : 1, -1);
    if (rc < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Any event on the eventfd, which the destructor's write makes readable, ends the loop before
    // another accept.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) {
      if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
      continue;
    }
    Fd conn(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!conn) {
      // Interrupted, aborted or would-block accepts are retried at once. Other failures pause 100
      // ms before the next poll.
      if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) continue;
      // Out of descriptors or similar: try again shortly instead of spinning.
      ::poll(nullptr, 0, 100);
      continue;
    }
    // Only this user's own processes may talk to us.
    auto uid = peer_uid(conn.get());
    // Connections from another user, or whose credentials cannot be read, are skipped. conn's
    // destructor closes them.
    if (!uid || *uid != self) continue;
    on_connection_(std::move(conn));
  }
}

}  // namespace forge::platform
