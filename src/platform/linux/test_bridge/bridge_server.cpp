/*
 * Serves the test bridge's socket, where any number of clients exchange one JSON object per line.
 * Each accepted connection becomes a Client with a reader thread and a writer thread. The reader
 * parses lines and hands every JSON object, with its id, to on_request; the respond function it
 * passes along queues answers on that client's outbox. publish queues a line to every listed
 * client and can also keep it in Impl's kept list, which serve replays to each new client before
 * anything else. Impl's mutex guards both the client list and the kept lines.
 */
#include "platform/linux/test_bridge/bridge_server.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/call_router.hpp"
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
  // Once set, send drops new lines, while the writer still drains whatever was queued before.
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
        // The loop exits only when the client is closed and nothing is left to write.
        if (outbox.empty()) return;
        line = std::move(outbox.front());
        outbox.pop_front();
      }
      line.push_back('\n');
      // After a failed write, later sends are dropped, and the shutdown makes a read blocked on
      // the socket return.
      if (!write_all(fd.get(), line)) {
        close();
        ::shutdown(fd.get(), SHUT_RDWR);
        return;
      }
    }
  }
};

}  // namespace

struct BridgeServer::Impl : std::enable_shared_from_this<BridgeServer::Impl> {
  std::filesystem::path socket;
  RequestHandler on_request;
  std::mutex mutex;
  std::list<std::shared_ptr<Client>> clients;
  std::vector<std::string> kept;
  std::unique_ptr<Acceptor> acceptor;

  void serve(Fd conn) {
    auto client = std::make_shared<Client>();
    client->fd = std::move(conn);
    {
      std::lock_guard lock(mutex);
      // Replaying the kept lines and listing the client happen under the same lock publish takes.
      // A kept line published at the same moment therefore reaches the new client exactly once,
      // and after the earlier kept lines.
      for (const auto& line : kept) client->send(line);
      clients.push_back(client);
    }
    std::thread([client] { client->write_loop(); }).detach();
    std::thread([self = shared_from_this(), client] {
      LineReader reader(client->fd.get());
      while (auto line = reader.next()) {
        if (line->empty()) continue;
        auto request = nlohmann::json::parse(*line, nullptr, false);
        // A line that is no JSON object has no id to echo, so its rejection carries "null".
        if (!request.is_object()) {
          client->send(answer_text(false, malformed_call_text(), "null"));
          continue;
        }
        std::string id_json = "null";
        if (auto id = request.find("id"); id != request.end())
          id_json = id->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        // The whole request object is handed on; the handler may call respond later, from any
        // thread.
        self->on_request(std::move(request), std::move(id_json),
                         [client](std::string answer) { client->send(std::move(answer)); });
      }
      // The writer flushes what is queued and exits, and the client leaves the list so publish no
      // longer reaches it.
      client->close();
      std::lock_guard lock(self->mutex);
      self->clients.remove(client);
    }).detach();
  }
};

std::expected<std::unique_ptr<BridgeServer>, std::string> BridgeServer::start(const std::filesystem::path& socket,
                                                                             RequestHandler on_request) {
  ::unlink(socket.c_str());
  auto listener = listen_unix(socket);
  if (!listener) return std::unexpected(listener.error());
  // Connection threads keep the state alive while they run.
  auto impl = std::make_shared<Impl>();
  impl->socket = socket;
  impl->on_request = std::move(on_request);
  Impl* raw = impl.get();
  impl->acceptor = std::make_unique<Acceptor>(std::move(*listener), [raw](Fd conn) { raw->serve(std::move(conn)); });
  return std::unique_ptr<BridgeServer>(new BridgeServer(std::move(impl)));
}

BridgeServer::~BridgeServer() {
  // Accepting stops before the socket file goes away; open connections keep running on their own
  // threads.
  impl_->acceptor.reset();
  ::unlink(impl_->socket.c_str());
}

void BridgeServer::publish(const std::string& line, bool kept) {
  std::lock_guard lock(impl_->mutex);
  // A kept line is stored before it is sent, under the lock, so a client that connects afterwards
  // gets it through the replay in serve.
  if (kept) impl_->kept.push_back(line);
  for (auto& client : impl_->clients) client->send(line);
}

}  // namespace forge::platform
