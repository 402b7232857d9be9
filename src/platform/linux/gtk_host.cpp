/*
 * Implements the GTK and WebKitGTK host. Windows live in a map keyed by label that only the UI
 * thread touches, while a mutex-guarded set of labels answers has_window from any thread. Each
 * window's on_message event brings page messages, which are parsed into a page call and routed
 * with the sending window's label; built-in window and event operations come back through
 * run_builtin. Every answer goes through a Reply whose callback hands the result to the UI thread,
 * where the retained WebKit reply is used and released. Events reach one or all windows through
 * deliver, which also feeds the optional test tap.
 */
#include "platform/linux/gtk_host.hpp"

#include <gtk/gtk.h>

#include "platform/linux/app_scheme.hpp"
#include "platform/linux/paths.hpp"
#include "platform/linux/ui_thread.hpp"

namespace forge::platform {

namespace {

// Keeps a page's pending call answerable later, from any thread; the answer is sent on the UI
// thread.
struct PageReply {
  // Holds its own reference, taken in the constructor and dropped in the destructor; copying is
  // deleted so the count stays balanced.
  WebKitScriptMessageReply* reply;
  // Retained so the answer string can still be built in the page's JavaScript context when send
  // runs later.
  GRef<JSCContext> context;
  PageReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(GRef<JSCContext>::retain(c)) {}
  PageReply(const PageReply&) = delete;
  PageReply& operator=(const PageReply&) = delete;
  ~PageReply() { webkit_script_message_reply_unref(reply); }

  // Wraps the envelope as a JavaScript string in the page's context and returns it as the reply;
  // the JSCValue reference is dropped when `value` leaves scope.
  void send(const std::string& envelope) {
    auto value = GRef<JSCValue>::adopt(jsc_value_new_string(context.get(), envelope.c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
  }
};

// Runs `work` later on the UI thread and answers the reply after it.
void then_answer(Reply reply, std::function<std::string()> work) {
  // The reply is held through a shared pointer, so the posted lambda captures a copyable handle
  // rather than the Reply itself.
  auto shared = std::make_shared<Reply>(std::move(reply));
  ui::post([shared, work = std::move(work)] { shared->resolve(work()); });
}

}  // namespace

// config_ is a reference, so the AppConfig passed in must outlive the host.
GtkHost::GtkHost(const AppConfig& config) : config_(config) {}

std::expected<void, std::string> GtkHost::init() {
  // Pages keep nothing between starts, so the webview stores nothing on disk either.
  context_ = GRef<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
  // Without a web context nothing else is set up, and init reports the failure.
  if (!context_) return std::unexpected(std::string("Die Webansicht ließ sich nicht starten."));
  // The app scheme is registered on this context, so windows created with context_ can load what
  // config_.serve provides.
  register_app_scheme(context_.get(), config_.serve);

  // The PNG is fed to a loader and then closed; the icon is set only when both steps succeed and a
  // pixbuf results. Errors are not collected (nullptr).
  if (config_.icon_png && !config_.icon_png->empty()) {
    // An icon that cannot be read just leaves the system's default icon.
    auto loader = GRef<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (loader &&
        gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(config_.icon_png->data()),
                                config_.icon_png->size(), nullptr) &&
        gdk_pixbuf_loader_close(loader.get(), nullptr)) {
      if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader.get())) gtk_window_set_default_icon(icon);
    }
  }
  return {};
}

std::expected<void, std::string> GtkHost::create_window(const WindowConfig& config) {
  // ui::call returns the result of create_on_ui, so capturing `config` by reference stays valid
  // while it runs.
  return ui::call([this, &config] { return create_on_ui(config); });
}

std::expected<void, std::string> GtkHost::create_on_ui(const WindowConfig& config) {
  // A duplicate label is rejected before any window is built.
  if (windows_.contains(config.label)) return std::unexpected("Das Fenster „" + config.label + "“ gibt es schon.");
  WebviewWindow::Events events;
  events.on_message = [this](WebviewWindow& window, JSCValue* message, WebKitScriptMessageReply* reply) {
    on_page_message(window, message, reply);
  };
  events.on_destroyed = [this](const std::string& label) { on_window_gone(label); };
  events.on_resized = [this](const std::string& label, int width, int height) {
    // Only the resized window gets this event; for example, 800 by 600 gives
    // {"width":800,"height":600}.
    deliver(label, std::string(window_resized_event),
            "{\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) + "}");
  };
  auto window = WebviewWindow::create(config, context_.get(), std::move(events));
  if (!window) return std::unexpected(window.error());
  // The label is published to labels_ only after the window is in the map, so has_window turns
  // true only for a window that exists.
  windows_.emplace(config.label, std::move(*window));
  std::lock_guard lock(labels_mutex_);
  labels_.insert(config.label);
  return {};
}

void GtkHost::window_op(const std::string& label, WindowOp op) {
  // Always later: a window must never be destroyed inside one of its own signal handlers.
  ui::post([this, label, op] {
    // The window is looked up when the task runs, so an operation on a window closed in the
    // meantime is dropped without notice.
    if (auto* window = find(label)) window->apply(op);
  });
}

bool GtkHost::has_window(const std::string& label) {
  // Reads the label set rather than windows_, so this may be called from any thread.
  std::lock_guard lock(labels_mutex_);
  return labels_.contains(label);
}

void GtkHost::emit(const std::string& event, const std::string& payload_json) {
  // A payload that is not valid JSON is dropped without any report to the caller.
  if (!nlohmann::json::accept(payload_json)) return;
  ui::run([this, event, payload_json] { deliver(std::nullopt, event, payload_json); });
}

void GtkHost::emit_to(const std::string& label, const std::string& event, const std::string& payload_json) {
  if (!nlohmann::json::accept(payload_json)) return;
  ui::run([this, label, event, payload_json] { deliver(label, event, payload_json); });
}

std::expected<void, std::string> GtkHost::open_url(const std::string& url) { return open_https_url(url); }

std::expected<std::filesystem::path, std::string> GtkHost::app_local_data_dir() {
  // For example, identifier "app" with HOME=/home/u and no XDG_DATA_HOME gives
  // /home/u/.local/share/app; nothing is created on disk.
  auto home = user_data_home();
  if (!home) return std::unexpected(home.error());
  return *home / config_.identifier;
}

void GtkHost::route_as_page(const std::string& window, PageCall call, Reply reply) {
  // The window is checked before the router, so an unknown window is reported even when no router
  // is attached.
  if (!find(window)) return reply.reject(no_such_window_text(window));
  if (!router_) return reply.reject(unknown_command_text(call.command));
  router_->route(CallOrigin{window, true}, std::move(call), std::move(reply));
}

WebKitWebView* GtkHost::web_view(const std::string& window) {
  auto* found = find(window);
  return found ? found->web_view() : nullptr;
}

// Queries are answered at once; window changes are deferred through `later` and then_answer;
// closing answers first and acts afterwards.
void GtkHost::run_builtin(Builtin builtin, const CallOrigin& origin, const nlohmann::json& args, Reply reply) {
  WebviewWindow* window = find(origin.window);
  if (!window) return reply.reject(no_such_window_text(origin.window));
  const std::string label = origin.window;
  // Window changes run after the call has returned to the loop, then the call is answered.
  auto later = [this, label](std::function<void(WebviewWindow&)> change) {
    return [this, label, change = std::move(change)] {
      if (auto* w = find(label)) change(*w);
      return std::string("null");
    };
  };
  switch (builtin) {
    case Builtin::EventListen: {
      auto event = args.find("event");
      if (event == args.end() || !event->is_string())
        return reply.reject(missing_argument_text(builtin_key(builtin), "event"));
      // The listener id is resolved as its decimal text, which the page reads as a JSON number.
      return reply.resolve(std::to_string(window->listen(event->get<std::string>())));
    }
    case Builtin::EventUnlisten: {
      auto id = args.find("id");
      // A negative, fractional or string id is rejected in the same way as a missing one.
      if (id == args.end() || !id->is_number_unsigned())
        return reply.reject(missing_argument_text(builtin_key(builtin), "id"));
      window->unlisten(id->get<uint64_t>());
      return reply.resolve("null");
    }
    case Builtin::WindowIsMaximized:
      return reply.resolve(window->is_maximized() ? "true" : "false");
    case Builtin::WindowShow:
      return then_answer(std::move(reply), later([](WebviewWindow& w) { w.apply(WindowOp::Show); }));
    case Builtin::WindowSetFocus:
      return then_answer(std::move(reply), later([](WebviewWindow& w) { w.apply(WindowOp::SetFocus); }));
    case Builtin::WindowMinimize:
      return then_answer(std::move(reply), later([](WebviewWindow& w) { w.apply(WindowOp::Minimize); }));
    case Builtin::WindowToggleMaximize:
    // Both toggle builtins do the same thing.
    case Builtin::WindowInternalToggleMaximize:
      return then_answer(std::move(reply), later([](WebviewWindow& w) { w.toggle_maximize(); }));
    case Builtin::WindowStartDragging:
      return then_answer(std::move(reply), later([](WebviewWindow& w) { w.start_dragging(); }));
    case Builtin::WindowClose: {
      // Answer first: the page goes away with its window.
      reply.resolve("null");
      ui::post([this, label] {
        if (auto* w = find(label)) w->close();
      });
      return;
    }
  }
  // Reached only for a builtin value that none of the cases above handles, since each of them
  // returns.
  reply.reject(unknown_command_text(builtin_key(builtin)));
}

void GtkHost::on_page_message(WebviewWindow& window, JSCValue* message, WebKitScriptMessageReply* reply) {
  // PageReply takes its own reference to `reply` and retains the message's JavaScript context, so
  // both outlive this handler.
  auto pending = std::make_shared<PageReply>(reply, jsc_value_get_context(message));
  // The answer may come from any thread; the reply is handed on whole, so its WebKit objects are
  // sent and released on the UI thread only.
  Reply answer([pending](bool ok, std::string payload) mutable {
    // answer_text is formatted on whichever thread answers; only the send itself runs on the UI
    // thread.
    ui::run([pending = std::move(pending), text = answer_text(ok, payload)] { pending->send(text); });
  });

  // The JSON text is freed right after parsing; a null conversion is parsed as an empty string,
  // and with exceptions off the parser yields a discarded value rather than throwing.
  char* json_text = jsc_value_to_json(message, 0);
  auto parsed = nlohmann::json::parse(json_text ? json_text : "", nullptr, false);
  g_free(json_text);
  auto call = parse_page_call(parsed);
  if (!call) return answer.reject(call.error());
  if (!router_) return answer.reject(unknown_command_text(call->command));
  // The label is the one of the window whose webview sent the message, never one of the message.
  router_->route(CallOrigin{window.label(), window.page_is_local()}, std::move(*call), std::move(answer));
}

void GtkHost::on_window_gone(const std::string& label) {
  {
    std::lock_guard lock(labels_mutex_);
    // The label is removed first and under the lock, so has_window turns false even when the map
    // holds no such window.
    labels_.erase(label);
  }
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  // Deleting the window object here is fine: its destroy handler touches nothing after this call.
  windows_.erase(it);
  // The handler runs only when this removal empties the map and a handler has been set.
  if (windows_.empty() && all_closed_) all_closed_();
}

void GtkHost::deliver(const std::optional<std::string>& label, const std::string& event, const std::string& payload) {
  for (auto& [name, window] : windows_) {
    // With no label every window receives the event; the tap is called once for each window
    // reached, with that window's label.
    if (label && *label != name) continue;
    window->deliver(event, payload);
    if (tap_) tap_(event, name, payload);
  }
}

WebviewWindow* GtkHost::find(const std::string& label) {
  auto it = windows_.find(label);
  // The pointer does not own the window and stays valid until on_window_gone erases the entry.
  return it == windows_.end() ? nullptr : it->second.get();
}

}  // namespace forge::platform
