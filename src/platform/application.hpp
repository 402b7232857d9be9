// Building and running the application on the webview host: the configuration it is built from,
// the single-instance guard, the setup hook and the command handler; then the event loop.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.hpp"
#include "platform/host.hpp"

namespace forge::platform {

// One answer of the app-local origin.
struct AssetResponse {
  std::string body;          // decompressed bytes
  std::string content_type;  // e.g. "text/html"
  std::optional<std::string> csp;  // Content-Security-Policy header (HTML pages only)
};

struct AppConfig {
  std::string identifier;   // reverse-domain application identifier
  std::string product_name;
  std::string version;
  std::vector<WindowConfig> windows;  // created hidden/shown as configured when the loop is ready
  std::optional<std::string> icon_png;  // default window icon
  // Answers a request path of the app origin ("/index.html", "/", "/library" ...).
  std::function<std::expected<AssetResponse, std::string>(std::string_view path)> serve;
  // Whether a page of window `window_label` may call the built-in command `key` ("window:show",
  // "event:listen" ...). `local`: the page is served from the app origin.
  std::function<bool(std::string_view key, std::string_view window_label, bool local)> allow_builtin;
};

using SetupHook = std::function<std::expected<void, std::string>(const AppHandle&)>;
using InvokeHandler = std::function<bool(const AppHandle&, Invoke&&)>;
using SecondLaunchHandler =
    std::function<void(const AppHandle&, std::vector<std::string> args, std::string cwd)>;

class Builder {
 public:
  Builder& single_instance(SecondLaunchHandler on_second_launch);
  Builder& setup(SetupHook hook);
  Builder& invoke_handler(InvokeHandler handler);

  // Builds the application and runs the event loop on this thread until the last window has
  // closed, then ends the process with exit code 0. A second launch hands its arguments to the
  // first instance and ends with exit code 0 before anything else happens. A build failure, a
  // window that cannot be created or a failed setup hook is fatal with
  // "Tolvara Forge konnte nicht gestartet werden: {}".
  [[noreturn]] void run(AppConfig config);

 private:
  SecondLaunchHandler on_second_launch_;
  SetupHook setup_;
  InvokeHandler invoke_;
};

}  // namespace forge::platform
