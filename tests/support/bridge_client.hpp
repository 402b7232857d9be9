// Client of the launcher's test bridge (builds with FORGE_TEST_BRIDGE): drives a running launcher
// the way its pages do. Calls are answered exactly as a page's call would be; every event that
// reaches a window is recorded from the moment of connecting.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace forge::test {

struct BridgeAnswer {
  bool ok = false;
  nlohmann::json value;  // when ok
  std::string error;     // the rejection text otherwise
};

struct BridgeEvent {
  std::string event;
  std::string window;  // the window it reached
  nlohmann::json payload;
};

class BridgeClient {
 public:
  // "$XDG_RUNTIME_DIR/<identifier>/test-bridge.sock" (or the launcher's fallback folder).
  static std::filesystem::path socket_path(std::string_view identifier = "de.tolvaraforge.app");

  // Connects, trying again until `deadline` passes (the launcher may still be starting).
  static std::expected<std::unique_ptr<BridgeClient>, std::string> connect(
      const std::filesystem::path& socket, std::chrono::steady_clock::duration patience = std::chrono::seconds(30));
  ~BridgeClient();
  BridgeClient(const BridgeClient&) = delete;
  BridgeClient& operator=(const BridgeClient&) = delete;

  // Calls `command` as a page of `window` would. Fails (unexpected) only when the bridge is gone
  // or no answer came in time; a rejection is an answer with ok == false.
  std::expected<BridgeAnswer, std::string> call(const std::string& window, const std::string& command,
                                                const nlohmann::json& args = nlohmann::json::object(),
                                                std::chrono::steady_clock::duration timeout = std::chrono::seconds(60));

  // The first recorded event at or after index `from` named `name` for which `match` holds
  // (everything since connecting counts), waiting up to `timeout` for it.
  std::optional<BridgeEvent> wait_for_event(const std::string& name,
                                            std::function<bool(const BridgeEvent&)> match = {},
                                            std::chrono::steady_clock::duration timeout = std::chrono::seconds(30),
                                            size_t from = 0);
  std::vector<BridgeEvent> events() const;
  size_t event_count() const;
  // Whether the launcher closed the connection (it has ended).
  bool disconnected() const;

 private:
  explicit BridgeClient(int fd);
  void read_loop();

  int fd_;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  int64_t next_id_ = 1;
  std::map<int64_t, BridgeAnswer> answers_;
  std::vector<BridgeEvent> events_;
  bool closed_ = false;
};

}  // namespace forge::test
