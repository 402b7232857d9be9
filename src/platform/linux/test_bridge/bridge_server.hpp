// The test bridge's socket: one JSON object per line in both directions, any number of clients of
// this user. Requests are handed on whole; what they mean is the business of the bridge
// (test_bridge.hpp).
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace forge::platform {

class BridgeServer {
 public:
  // `respond(line)` may be called from any thread, once per request.
  using Respond = std::function<void(std::string line)>;
  // One request (a JSON object) with its "id" as JSON text ("null" without one).
  using RequestHandler = std::function<void(nlohmann::json request, std::string id_json, Respond respond)>;

  // Listens at `socket` (a stale file is replaced). Each request is handed to `on_request` on the
  // connection's own thread; a line that is no JSON object is answered as a malformed call.
  static std::expected<std::unique_ptr<BridgeServer>, std::string> start(const std::filesystem::path& socket,
                                                                        RequestHandler on_request);
  ~BridgeServer();

  // Sends one line to every connected client; never blocks. Lines to one client keep their order,
  // answers included. A line that is `kept` also goes to every client that connects later, before
  // anything else.
  void publish(const std::string& line, bool kept = false);

  struct Impl;

 private:
  explicit BridgeServer(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

}  // namespace forge::platform
