// The test bridge (only in builds with FORGE_TEST_BRIDGE): end-to-end tests drive the running
// launcher over the Unix socket "test-bridge.sock" in its runtime folder. One JSON object per line:
//   call    {"id": n, "window": "main", "command": "...", "args": {...}}
//   answer  {"id": n, "ok": true, "value": ...} or {"id": n, "ok": false, "error": "..."}
//   event   {"event": "...", "window": "...", "payload": ...}   (one per window it reaches)
// Calls go the way a page's call goes (same permissions, dispatcher and rejection texts).
#pragma once

#ifdef FORGE_TEST_BRIDGE

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/call_router.hpp"

namespace forge::platform {

struct BridgeCall {
  std::string id_json;  // the caller's id, as JSON text
  std::string window;
  PageCall call;
};

class TestBridge {
 public:
  // `respond(line)` may be called from any thread, once per call.
  using CallHandler = std::function<void(BridgeCall call, std::function<void(std::string line)> respond)>;

  // Listens at `socket` (a stale file is replaced). Each call is handed to `on_call` on the
  // connection's own thread.
  static std::expected<std::unique_ptr<TestBridge>, std::string> start(const std::filesystem::path& socket,
                                                                      CallHandler on_call);
  ~TestBridge();

  // Sends one line to every connected client; never blocks.
  void publish(const std::string& line);

  struct Impl;

 private:
  explicit TestBridge(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

}  // namespace forge::platform

#endif  // FORGE_TEST_BRIDGE
