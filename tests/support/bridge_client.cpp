/*
 * Speaks a line-based JSON protocol over a Unix socket. connect retries until the socket accepts
 * and belongs to the same user. A reader thread then splits incoming lines into events, kept in
 * arrival order, and answers, stored by request id. request numbers each outgoing message, sends
 * it and waits on the condition variable for its answer or for the close; the public calls only
 * shape the message. mutex_ guards every field the reader shares with callers, and each change is
 * followed by notify_all.
 */
#include "support/bridge_client.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace forge::test {

// XDG_RUNTIME_DIR is used only when it is set and absolute; otherwise the folder is
// /tmp/<identifier>-<uid>, for example /tmp/<identifier>-1000 for uid 1000, which keeps the
// fallback folder per user.
std::filesystem::path BridgeClient::socket_path(std::string_view identifier) {
  const char* base = std::getenv("XDG_RUNTIME_DIR");
  std::filesystem::path dir = base && *base == '/'
                                  ? std::filesystem::path(base) / std::string(identifier)
                                  : std::filesystem::path("/tmp") / (std::string(identifier) + "-" + std::to_string(::getuid()));
  return dir / "test-bridge.sock";
}

std::expected<std::unique_ptr<BridgeClient>, std::string> BridgeClient::connect(
    const std::filesystem::path& socket, std::chrono::steady_clock::duration patience) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = socket.string();
  // sun_path must also hold the terminating NUL, which the memcpy copies, so a path that fills it
  // exactly is refused.
  if (path.size() >= sizeof addr.sun_path) return std::unexpected("socket path too long: " + path);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);

  const auto deadline = std::chrono::steady_clock::now() + patience;
  std::string last_error = "not tried";
  // A new socket is made on each try rather than reusing one whose connect failed. At least one
  // try is made even with zero patience, then one every 50 ms until the deadline.
  for (;;) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(std::string("socket: ") + std::strerror(errno));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
      ucred cred{};
      socklen_t len = sizeof cred;
      // SO_PEERCRED gives the uid of the process at the listening end; a bridge run by another
      // user is refused rather than driven.
      if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
        ::close(fd);
        return std::unexpected("test bridge at " + path + " belongs to another user");
      }
      return std::unique_ptr<BridgeClient>(new BridgeClient(fd));
    }
    last_error = std::strerror(errno);
    ::close(fd);
    if (std::chrono::steady_clock::now() >= deadline)
      return std::unexpected("no test bridge at " + path + ": " + last_error);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

BridgeClient::BridgeClient(int fd) : fd_(fd) {
  reader_ = std::thread([this] { read_loop(); });
}

BridgeClient::~BridgeClient() {
  ::shutdown(fd_, SHUT_RDWR);
  if (reader_.joinable()) reader_.join();
  ::close(fd_);
}

void BridgeClient::read_loop() {
  std::string buffer;
  char chunk[16384];
  for (;;) {
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    // An interrupted recv is retried; end of stream or any other error ends the loop and drops any
    // unfinished line.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buffer.append(chunk, static_cast<size_t>(n));
    size_t pos;
    while ((pos = buffer.find('\n')) != std::string::npos) {
      // Parsing without exceptions yields a discarded value for bad JSON, which the is_object
      // check skips, as it does any non-object.
      auto message = nlohmann::json::parse(buffer.substr(0, pos), nullptr, false);
      buffer.erase(0, pos + 1);
      if (!message.is_object()) continue;
      std::lock_guard lock(mutex_);
      // A message with "event" is recorded as an event even if it also has an id; otherwise an
      // integer id marks an answer, with a value on success and error text on failure.
      if (message.contains("event")) {
        events_.push_back({message.value("event", ""), message.value("window", ""),
                           message.value("payload", nlohmann::json())});
      } else if (message.contains("id") && message["id"].is_number_integer()) {
        BridgeAnswer answer;
        answer.ok = message.value("ok", false);
        if (answer.ok)
          answer.value = message.value("value", nlohmann::json());
        else
          answer.error = message.value("error", std::string());
        answers_[message["id"].get<int64_t>()] = std::move(answer);
      }
      // Wakes every waiter after each line, whatever it held, so request and wait_for_event
      // recheck their conditions.
      cv_.notify_all();
    }
  }
  std::lock_guard lock(mutex_);
  // Nothing resets closed_, so later requests fail at once and pending ones stop waiting before
  // their timeout.
  closed_ = true;
  cv_.notify_all();
}

std::expected<BridgeAnswer, std::string> BridgeClient::request(nlohmann::json message, const std::string& what,
                                                               std::chrono::steady_clock::duration timeout) {
  int64_t id;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return std::unexpected(std::string("test bridge closed"));
    // Ids start at 1 and are taken under the lock, so concurrent requests never share one.
    id = next_id_++;
  }
  message["id"] = id;
  std::string line = message.dump() + "\n";
  std::string_view rest = line;
  while (!rest.empty()) {
    // send may write only part of the line, so the loop continues from where it stopped;
    // MSG_NOSIGNAL turns a gone peer into an error instead of SIGPIPE.
    const ssize_t n = ::send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(std::string("test bridge write failed: ") + std::strerror(errno));
    rest.remove_prefix(static_cast<size_t>(n));
  }
  std::unique_lock lock(mutex_);
  // The wait ends when this id's answer arrives or the connection closes; an answer that arrived
  // before the close is still returned.
  if (!cv_.wait_for(lock, timeout, [&] { return answers_.contains(id) || closed_; }))
    return std::unexpected("no answer to " + what + " in time");
  auto it = answers_.find(id);
  if (it == answers_.end()) return std::unexpected("test bridge closed before " + what + " was answered");
  BridgeAnswer answer = std::move(it->second);
  // The entry is erased so answers_ holds only answers not yet collected.
  answers_.erase(it);
  return answer;
}

std::expected<BridgeAnswer, std::string> BridgeClient::call(const std::string& window, const std::string& command,
                                                            const nlohmann::json& args,
                                                            std::chrono::steady_clock::duration timeout) {
  // A command message carries no "op" key; script, snapshot and key each set one.
  return request({{"window", window}, {"command", command}, {"args", args}}, command, timeout);
}

std::expected<BridgeAnswer, std::string> BridgeClient::script(const std::string& window, const std::string& body,
                                                              const nlohmann::json& args,
                                                              std::chrono::steady_clock::duration timeout) {
  return request({{"op", "script"}, {"window", window}, {"body", body}, {"args", args}}, "script", timeout);
}

std::expected<BridgeAnswer, std::string> BridgeClient::snapshot(const std::string& window,
                                                                const std::filesystem::path& path,
                                                                std::chrono::steady_clock::duration timeout) {
  std::error_code ec;
  // A path without a parent leaves ec clear and creates nothing.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected("cannot create " + path.parent_path().string() + ": " + ec.message());
  return request({{"op", "snapshot"}, {"window", window}, {"path", path.string()}}, "snapshot", timeout);
}

std::expected<BridgeAnswer, std::string> BridgeClient::key(const std::string& window, const std::string& key,
                                                           const std::vector<std::string>& modifiers,
                                                           std::chrono::steady_clock::duration timeout) {
  return request({{"op", "key"}, {"window", window}, {"key", key}, {"modifiers", modifiers}}, "key " + key, timeout);
}

std::vector<BridgeEvent> BridgeClient::page_problems(const std::string& window) const {
  std::lock_guard lock(mutex_);
  std::vector<BridgeEvent> found;
  for (const auto& e : events_)
    if (e.event == "test-bridge:page-problem" && (window.empty() || e.window == window)) found.push_back(e);
  return found;
}

std::optional<BridgeEvent> BridgeClient::wait_for_event(const std::string& name,
                                                        std::function<bool(const BridgeEvent&)> match,
                                                        std::chrono::steady_clock::duration timeout, size_t from) {
  std::unique_lock lock(mutex_);
  std::optional<BridgeEvent> found;
  // The predicate rescans from `from` on every wake, so the earliest match wins. It gives nullopt
  // on timeout, or when the connection closed with no match; a `from` past the end just waits for
  // new events.
  cv_.wait_for(lock, timeout, [&] {
    for (size_t i = from; i < events_.size(); ++i) {
      if (events_[i].event == name && (!match || match(events_[i]))) {
        found = events_[i];
        return true;
      }
    }
    return closed_;
  });
  return found;
}

std::vector<BridgeEvent> BridgeClient::events() const {
  std::lock_guard lock(mutex_);
  // Returns a copy taken under the lock, so the caller can read it while the reader keeps
  // appending.
  return events_;
}

size_t BridgeClient::event_count() const {
  std::lock_guard lock(mutex_);
  return events_.size();
}

bool BridgeClient::disconnected() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace forge::test
