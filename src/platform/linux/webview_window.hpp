// One top-level window with its webview: created from a WindowConfig, showing an app page, with
// the page bridge installed and navigation confined to the app origin. UI thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/host.hpp"
#include "platform/linux/gobject.hpp"

namespace forge::platform {

class WebviewWindow {
 public:
  struct Events {
    // A call posted by the window's page; the reply is answered by the receiver.
    std::function<void(WebviewWindow&, JSCValue* message, WebKitScriptMessageReply* reply)> on_message;
    // The window is gone (closed or destroyed). The receiver may delete the object in this call.
    std::function<void(const std::string& label)> on_destroyed;
    // The inner size changed (logical pixels).
    std::function<void(const std::string& label, int width, int height)> on_resized;
  };

  static std::expected<std::unique_ptr<WebviewWindow>, std::string> create(const WindowConfig& config,
                                                                           WebKitWebContext* context, Events events);
  ~WebviewWindow();  // destroys the GTK window unless it is gone already
  WebviewWindow(const WebviewWindow&) = delete;
  WebviewWindow& operator=(const WebviewWindow&) = delete;

  const std::string& label() const { return config_.label; }
  // The web view, while the window exists (test bridge).
  WebKitWebView* web_view() const { return destroyed_ ? nullptr : view_; }
  // Whether the page shown now is served from the app origin.
  bool page_is_local() const;

  void apply(WindowOp op);
  void close();
  void toggle_maximize();
  bool is_maximized() const;
  void start_dragging();

  // Event subscriptions of the current page (cleared when another page is loaded).
  uint64_t listen(std::string event);
  void unlisten(uint64_t id);
  // Hands the event to the page when it listens for it.
  void deliver(const std::string& event, const std::string& payload_json);

 private:
  WebviewWindow(WindowConfig config, Events events) : config_(std::move(config)), events_(std::move(events)) {}

  static gboolean on_script_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer);
  static gboolean on_test_report(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer);
  static void on_size_allocate(GtkWidget*, GdkRectangle*, gpointer);
  static gboolean on_button_press(GtkWidget*, GdkEventButton*, gpointer);
  static gboolean on_button_release(GtkWidget*, GdkEventButton*, gpointer);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);
  static void on_destroy(GtkWidget*, gpointer);

  WindowConfig config_;
  Events events_;
  GtkWidget* window_ = nullptr;  // owned by GTK's list of top-level windows
  WebKitWebView* view_ = nullptr;
  GRef<WebKitUserContentManager> content_;
  gulong destroy_handler_ = 0;
  bool destroyed_ = false;

  std::map<uint64_t, std::string> listeners_;
  uint64_t next_listener_ = 1;
  int width_ = -1, height_ = -1;
  // The last primary button press on the page, for a window move that the page asks for.
  guint32 press_time_ = GDK_CURRENT_TIME;
  double press_x_ = 0, press_y_ = 0;
  bool pressed_ = false;
};

}  // namespace forge::platform
