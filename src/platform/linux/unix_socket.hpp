// Unix stream sockets for the local hand-overs of this program (second launch, test bridge):
// owned descriptors, listening and connecting by path, the peer's user id, line framing, and an
// acceptor thread that only lets connections of this program's own user through.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace forge::platform {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Binds and listens at `path` (which must not exist), then restricts the socket file to its owner.
std::expected<Fd, std::string> listen_unix(const std::filesystem::path& path);
std::expected<Fd, std::string> connect_unix(const std::filesystem::path& path);
// The user id of the process at the other end of a connected socket.
std::expected<uid_t, std::string> peer_uid(int fd);
// Limits how long one read or write on `fd` may block.
void set_io_timeout(int fd, std::chrono::milliseconds timeout);
// Writes everything; false when the peer is gone or the write timed out. Never raises SIGPIPE.
bool write_all(int fd, std::string_view data);

// Splits what a socket delivers into lines (without the line break).
class LineReader {
 public:
  explicit LineReader(int fd, size_t max_line = 16 * 1024 * 1024) : fd_(fd), max_line_(max_line) {}
  // The next line; nullopt at the end of the stream, on an error, a time-out or an overlong line.
  std::optional<std::string> next();

 private:
  int fd_;
  size_t max_line_;
  std::string buffer_;
};

// Accepts connections on a listening socket on a thread of its own and hands each one whose peer
// runs as this user to `on_connection` (on that thread). Stops and joins when destroyed.
class Acceptor {
 public:
  Acceptor(Fd listener, std::function<void(Fd)> on_connection);
  ~Acceptor();
  Acceptor(const Acceptor&) = delete;
  Acceptor& operator=(const Acceptor&) = delete;

 private:
  void loop();
  Fd listener_;
  Fd stop_;  // eventfd, readable once the acceptor is to stop
  std::function<void(Fd)> on_connection_;
  std::thread thread_;
};

}  // namespace forge::platform
