/*
 * Runs the test bridge's line-based JSON socket when FORGE_TEST_BRIDGE is defined. An Acceptor
 * hands each connection to Impl::serve, which wraps it in a Client and starts two threads for it:
 * one reads and one writes. The reader parses each non-empty line into a BridgeCall and passes it
 * to on_call, together with a respond function that queues onto that client's outbox. publish
 * queues a line to every client in Impl's mutex-guarded list, and each client removes itself from
 * that list when its reader stops.
 */
#include "platform/linux/test_bridge.hpp"

#ifdef FORGE_TEST_BRIDGE

#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>

#include "platform/linux/unix_socket.hpp"

namespace forge::platform {

namespace {

// One connected client: a reader thread for its calls and a writer thread for everything sent
// to it, so a slow client never holds up the UI thread.
struct Client {
  Fd fd;
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::string> outbox;
  // Once set, send drops new lines, but lines already queued are still written before the writer
  // exits.
  bool closed = false;

  void send(std::string line) {
    {
      std::lock_guard lock(mutex);
      if (closed) return;
      outbox.push_back(std::move(line));
    }
    cv.notify_one();
  }
  void close() {
    {
      std::lock_guard lock(mutex);
      closed = true;
    }
    cv.notify_one();
  }
  void write_loop() {
    for (;;) {
      std::string line;
      {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return closed || !outbox.empty(); });
        // The writer returns only when the client is closed and the outbox is empty, so answers
        // queued just before close still go out.
        if (outbox.empty()) return;
        line = std::move(outbox.front());
        outbox.pop_front();
      }
      line.push_back('\n');
      // A failed write marks the client closed so later sends are dropped, and shuts the socket
      // down so a read blocked on it returns as well.
      if (!write_all(fd.get(), line)) {
        close();
        ::shutdown(fd.get(), SHUT_RDWR);
        return;
      }
    }
  }
};

// id_json is filled as soon as an id is seen, so a call rejected later for a missing window or a
// bad command still carries the caller's id. A line that is no JSON object leaves it at the
// caller's "null".
std::optional<BridgeCall> parse_line(const std::string& line, std::string& id_json, std::string& error) {
  auto message = nlohmann::json::parse(line, nullptr, false);
  if (!message.is_object()) {
    error = malformed_call_text();
    return std::nullopt;
  }
  if (auto id = message.find("id"); id != message.end())
    id_json = id->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  auto window = message.find("window");
  if (window == message.end() || !window->is_string()) {
    error = malformed_call_text();
    return std::nullopt;
  }
  auto call = parse_page_call(message);
  if (!call) {
    error = call.error();
    return std::nullopt;
  }
  return BridgeCall{id_json, window->get<std::string>(), std::move(*call)};
}

}  // namespace

struct TestBridge::Impl : std::enable_shared_from_this<TestBridge::Impl> {
  std::filesystem::path socket;
  CallHandler on_call;
  std::mutex mutex;
  std::list<std::shared_ptr<Client>> clients;
  std::unique_ptr<Acceptor> acceptor;

  void serve(Fd conn) {
    auto client = std::make_shared<Client>();
    client->fd = std::move(conn);
    {
      std::lock_guard lock(mutex);
      clients.push_back(client);
    }
    // Each thread holds its own shared_ptr to the client, so the Client lives until both threads
    // have finished with it.
    std::thread([client] { client->write_loop(); }).detach();
    // Holding shared_from_this keeps the handler, mutex and client list alive for as long as this
    // connection's reader runs.
    std::thread([self = shared_from_this(), client] {
      LineReader reader(client->fd.get());
      while (auto line = reader.next()) {
        if (line->empty()) continue;
        std::string id_json = "null";
        std::string error;
        auto call = parse_line(*line, id_json, error);
        if (!call) {
          client->send(answer_text(false, error, id_json));
          continue;
        }
        // The respond callback owns the client, so an answer given later from another thread still
        // reaches this client's queue, or is dropped if the client has closed by then.
        self->on_call(std::move(*call), [client](std::string answer) { client->send(std::move(answer)); });
      }
      // Closing lets the writer flush and exit, and removing the client from the list stops
      // publish from reaching it.
      client->close();
      std::lock_guard lock(self->mutex);
      self->clients.remove(client);
    }).detach();
  }
};

std::expected<std::unique_ptr<TestBridge>, std::string> TestBridge::start(const std::filesystem::path& socket,
                                                                         CallHandler on_call) {
  ::unlink(socket.c_str());
  auto listener = listen_unix(socket);
  if (!listener) return std::unexpected(listener.error());
  // Connection threads keep the state alive while they run.
  auto impl = std::make_shared<Impl>();
  impl->socket = socket;
  impl->on_call = std::move(on_call);
  Impl* raw = impl.get();
  impl->acceptor = std::make_unique<Acceptor>(std::move(*listener), [raw](Fd conn) { raw->serve(std::move(conn)); });
  return std::unique_ptr<TestBridge>(new TestBridge(std::move(impl)));
}

TestBridge::~TestBridge() {
  // Accepting stops before the socket file is removed. Connections that are already open keep
  // running on their detached threads.
  impl_->acceptor.reset();
  ::unlink(impl_->socket.c_str());
}

void TestBridge::publish(const std::string& line) {
  std::lock_guard lock(impl_->mutex);
  // send only appends under the client's own lock, so holding Impl's mutex here never waits on a
  // slow socket.
  for (auto& client : impl_->clients) client->send(line);
}

}  // namespace forge::platform

#endif  // FORGE_TEST_BRIDGE
