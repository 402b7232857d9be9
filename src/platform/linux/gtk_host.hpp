// The webview host on GTK 3 and WebKitGTK: windows by label, the page bridge with its built-in
// window and event operations, events to pages, the opener and the data folder.
#pragma once

#include <webkit2/webkit2.h>

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/application.hpp"
#include "platform/call_router.hpp"
#include "platform/host.hpp"
#include "platform/linux/gobject.hpp"
#include "platform/linux/webview_window.hpp"

namespace forge::platform {

class GtkHost final : public Host, public BuiltinRunner {
 public:
  explicit GtkHost(const AppConfig& config);

  // UI thread, after GTK is initialised and before any window: the web context, the app origin and
  // the default window icon.
  std::expected<void, std::string> init();
  void attach_router(CallRouter* router) { router_ = router; }
  // Called on the UI thread once the last window has gone.
  void on_all_windows_closed(std::function<void()> handler) { all_closed_ = std::move(handler); }
  // Receives, on the UI thread, every event once per window it reaches (test bridge).
  using EventTap = std::function<void(const std::string& event, const std::string& window, const std::string& payload)>;
  void tap_events(EventTap tap) { tap_ = std::move(tap); }

  // A call in the name of a page of window `window` (test bridge). UI thread.
  void route_as_page(const std::string& window, PageCall call, Reply reply);
  // The web view of window `window`, or null (test bridge). UI thread.
  WebKitWebView* web_view(const std::string& window);

  // Host
  std::expected<void, std::string> create_window(const WindowConfig& config) override;
  void window_op(const std::string& label, WindowOp op) override;
  bool has_window(const std::string& label) override;
  void emit(const std::string& event, const std::string& payload_json) override;
  void emit_to(const std::string& label, const std::string& event, const std::string& payload_json) override;
  std::expected<void, std::string> open_url(const std::string& url) override;
  std::expected<std::filesystem::path, std::string> app_local_data_dir() override;

  // BuiltinRunner
  void run_builtin(Builtin builtin, const CallOrigin& origin, const nlohmann::json& args, Reply reply) override;

 private:
  std::expected<void, std::string> create_on_ui(const WindowConfig& config);
  void on_page_message(WebviewWindow& window, JSCValue* message, WebKitScriptMessageReply* reply);
  void on_window_gone(const std::string& label);
  void deliver(const std::optional<std::string>& label, const std::string& event, const std::string& payload);
  WebviewWindow* find(const std::string& label);

  const AppConfig& config_;
  GRef<WebKitWebContext> context_;
  CallRouter* router_ = nullptr;
  std::function<void()> all_closed_;
  EventTap tap_;
  std::map<std::string, std::unique_ptr<WebviewWindow>> windows_;  // UI thread only

  mutable std::mutex labels_mutex_;  // the labels of existing windows, for any thread
  std::set<std::string> labels_;
};

}  // namespace forge::platform
