// Client of the test bridge of tolvara-forge-launcher-test and forge-host-probe (wire form in
// src/platform/linux/test_bridge/test_bridge.hpp): drives a running launcher the way its pages do,
// and reads, snapshots and types into its pages. Calls are answered exactly as a page's call would
// be; every event that reaches a window is recorded from the moment of connecting, every problem a
// page reports from the launcher's start.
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

  // Runs `body` in the page of `window` as the body of an async function whose parameters are the
  // keys of `args` (e.g. script("main", "return document.querySelector(sel).textContent",
  // {{"sel", "h1"}})); `await` may be used. The answer holds the JSON form of the returned value
  // (null for none); a throw or rejection is an answer with ok == false and its text.
  std::expected<BridgeAnswer, std::string> script(const std::string& window, const std::string& body,
                                                  const nlohmann::json& args = nlohmann::json::object(),
                                                  std::chrono::steady_clock::duration timeout = std::chrono::seconds(30));
  // Saves the visible page of `window` as a PNG file at `path` (absolute; its folder is created);
  // the answer's value is {"width": w, "height": h} once the file is complete.
  std::expected<BridgeAnswer, std::string> snapshot(const std::string& window, const std::filesystem::path& path,
                                                    std::chrono::steady_clock::duration timeout = std::chrono::seconds(30));
  // Presses and releases `key` (a GDK key name: "F5", "r", "Return", "Escape" ...) with
  // `modifiers` ("control", "shift", "alt") in `window`, as the display would deliver it.
  std::expected<BridgeAnswer, std::string> key(const std::string& window, const std::string& key,
                                               const std::vector<std::string>& modifiers = {},
                                               std::chrono::steady_clock::duration timeout = std::chrono::seconds(30));

  // The page problems since the launcher started (uncaught errors, unhandled rejections, policy
  // violations), of one window or of all when `window` is empty; payload {"kind", "message",
  // "page", ...}. A problem is recorded before the answer to any request made after it happened, so
  // a script() round trip first makes the list complete up to that moment.
  std::vector<BridgeEvent> page_problems(const std::string& window = "") const;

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
  std::expected<BridgeAnswer, std::string> request(nlohmann::json message, const std::string& what,
                                                   std::chrono::steady_clock::duration timeout);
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
