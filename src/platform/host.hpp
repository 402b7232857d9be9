// The webview application host as the core sees it: windows by label, events to pages, the
// answer channel of a page's command call, the external-URL opener and the data folder lookup.
// The GTK/WebKitGTK implementation lives in linux/; tests use a fake.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace forge::platform {

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};

struct WindowConfig {
  std::string label;
  std::string page;  // app page, e.g. "index.html"
  std::string title;
  double width = 800, height = 600;  // inner size, logical pixels
  std::optional<std::pair<double, double>> min_size;
  bool resizable = true;
  bool maximizable = true;
  bool decorations = true;  // false: no system frame (client-side decoration keeps resize edges)
  bool visible = true;
  bool centered = true;
  std::optional<Rgba> background;  // painted before the page draws
};

enum class WindowOp { Show, SetFocus, Minimize, Unminimize, Destroy };

// The answer channel of one call from a page. Answered exactly once, from any thread; a reply
// that is dropped unanswered rejects the call with the host's own message.
class Reply {
 public:
  // ok: `payload` is compact JSON text of the value; otherwise it is the rejection message.
  using Sink = std::function<void(bool ok, std::string payload)>;

  Reply() = default;
  explicit Reply(Sink sink) : sink_(std::move(sink)) {}
  Reply(Reply&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}
  Reply& operator=(Reply&& other) noexcept;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();

  void resolve(std::string json_text);
  void reject(std::string message);
  bool answered() const { return !sink_; }

 private:
  Sink sink_;
};

struct Invoke {
  std::string command;
  nlohmann::json args = nlohmann::json::object();
  std::string window;  // label of the window whose page made the call
  Reply reply;
};

class Host {
 public:
  virtual ~Host() = default;

  // Creates a window. From the UI thread it runs at once; from another thread it is carried out
  // on the UI thread and this call waits for the outcome (never call it while holding a lock).
  virtual std::expected<void, std::string> create_window(const WindowConfig& config) = 0;
  // Fire-and-forget window operation, carried out on the UI thread; a missing window is ignored.
  virtual void window_op(const std::string& label, WindowOp op) = 0;
  // Whether a window with that label exists right now.
  virtual bool has_window(const std::string& label) = 0;

  // Events to every page of every window, or to the pages of one window. Never blocks; a failed
  // delivery is dropped. `payload_json` is compact JSON text.
  virtual void emit(const std::string& event, const std::string& payload_json) = 0;
  virtual void emit_to(const std::string& label, const std::string& event, const std::string& payload_json) = 0;

  // Opens an https address in the user's default browser.
  virtual std::expected<void, std::string> open_url(const std::string& url) = 0;
  // The application's local data folder: the per-user data home joined with the identifier.
  virtual std::expected<std::filesystem::path, std::string> app_local_data_dir() = 0;
};

}  // namespace forge::platform
