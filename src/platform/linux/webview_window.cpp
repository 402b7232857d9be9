#include "platform/linux/webview_window.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/app_origin.hpp"
#include "platform/linux/bridge_script.hpp"
#include "platform/linux/reload_guard.hpp"
#include "platform/linux/test_hooks.hpp"

namespace forge::platform {

namespace {

GdkRGBA to_gdk(const Rgba& c) { return GdkRGBA{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0}; }

// The window paints the background colour too, so nothing else shows before the page has drawn.
// Without a compositor GTK frames a client-decorated window with a light inset border; the edge
// stays (the window is resized there) but takes the background colour.
void paint_background(GtkWidget* window, const Rgba& c) {
  static unsigned counter = 0;
  const std::string name = "forge-window-" + std::to_string(++counter);
  gtk_widget_set_name(window, name.c_str());
  const std::string colour = fmt::format("rgba({},{},{},{})", c.r, c.g, c.b, c.a / 255.0);
  const std::string css = fmt::format(
      "#{0} {{ background-color: {1}; }} "
      "#{0}.solid-csd, #{0}.solid-csd decoration {{ box-shadow: none; border-color: {1}; background-color: {1}; }}",
      name, colour);
  auto provider = GRef<GtkCssProvider>::adopt(gtk_css_provider_new());
  if (gtk_css_provider_load_from_data(provider.get(), css.c_str(), -1, nullptr))
    gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(window), GTK_STYLE_PROVIDER(provider.get()),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

std::expected<std::unique_ptr<WebviewWindow>, std::string> WebviewWindow::create(const WindowConfig& config,
                                                                                 WebKitWebContext* context,
                                                                                 Events events) {
  if (config.label.empty()) return std::unexpected(std::string("Ein Fenster braucht eine Bezeichnung."));
  std::unique_ptr<WebviewWindow> self(new WebviewWindow(config, std::move(events)));

  // The page bridge: one content manager per window, so a message always names its own window.
  self->content_ = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  const std::string app_pattern = std::string(app_origin) + "/*";
  const gchar* const allow[] = {app_pattern.c_str(), nullptr};
  auto add_script = [&](const std::string& text) {
    WebKitUserScript* user_script = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(self->content_.get(), user_script);
    webkit_user_script_unref(user_script);
  };
  auto add_handler = [&](const char* name, decltype(&on_script_message) callback) {
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(self->content_.get(), name, nullptr))
      return false;
    const std::string signal = std::string("script-message-with-reply-received::") + name;
    return g_signal_connect(self->content_.get(), signal.c_str(), G_CALLBACK(callback), self.get()) != 0;
  };

  // Only a test executable adds a script (first, so it sees everything after it) and a report
  // channel of its own.
  const TestHooks& hooks = test_hooks();
  if (!hooks.page_script.empty()) add_script(hooks.page_script);
  if (hooks.on_page_report) {
    if (!add_handler(test_report_handler_name, &on_test_report))
      return std::unexpected(std::string("Die Testschnittstelle der Seite ließ sich nicht einrichten."));
  }

  add_script(bridge_script(config.label));
  if (!add_handler(bridge_handler_name, &on_script_message))
    return std::unexpected(std::string("Die Seitenschnittstelle ließ sich nicht einrichten."));

  auto settings = GRef<WebKitSettings>::adopt(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings.get(), hooks.console_to_stdout);

  self->view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                             self->content_.get(), "settings", settings.get(), nullptr));
  if (config.background) {
    const GdkRGBA bg = to_gdk(*config.background);
    webkit_web_view_set_background_color(self->view_, &bg);
  }
  g_signal_connect(self->view_, "decide-policy", G_CALLBACK(on_decide_policy), self.get());
  g_signal_connect(self->view_, "create", G_CALLBACK(on_create), self.get());
  g_signal_connect(self->view_, "load-changed", G_CALLBACK(on_load_changed), self.get());
  g_signal_connect(self->view_, "size-allocate", G_CALLBACK(on_size_allocate), self.get());
  g_signal_connect(self->view_, "button-press-event", G_CALLBACK(on_button_press), self.get());
  g_signal_connect(self->view_, "button-release-event", G_CALLBACK(on_button_release), self.get());
  g_signal_connect(self->view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), self.get());
  guard_against_reload(self->view_);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  self->window_ = window;
  GtkWindow* win = GTK_WINDOW(window);
  gtk_window_set_title(win, config.title.c_str());
  gtk_window_set_default_size(win, static_cast<int>(std::lround(config.width)),
                              static_cast<int>(std::lround(config.height)));
  gtk_window_set_resizable(win, config.resizable);
  // Sizes are the page's: asked of the web view, so that GTK's frame comes on top of them (the
  // default size already leaves the frame out). A window that cannot be resized takes the size
  // its content asks for, not the default size.
  const auto request_page_size = [view = GTK_WIDGET(self->view_)](double width, double height) {
    gtk_widget_set_size_request(view, static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)));
  };
  if (!config.resizable)
    request_page_size(config.width, config.height);
  else if (config.min_size)
    request_page_size(config.min_size->first, config.min_size->second);
  if (config.centered) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  if (!config.decorations) {
    // An empty, hidden title bar: GTK draws the frame itself (client-side decoration), so the
    // system puts no title bar on the window and the resize edges stay.
    GtkWidget* titlebar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_no_show_all(titlebar, TRUE);
    gtk_window_set_titlebar(win, titlebar);
  }
  if (config.background) paint_background(window, *config.background);

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(self->view_));
  gtk_widget_show(GTK_WIDGET(self->view_));
  self->destroy_handler_ = g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), self.get());

  std::string page = config.page;
  while (!page.empty() && page.front() == '/') page.erase(0, 1);
  webkit_web_view_load_uri(self->view_, (std::string(app_origin) + "/" + page).c_str());
  if (config.visible) {
    gtk_widget_show(window);
  } else {
    // A hidden window still gets its resources and its page's size: the page lays itself out at
    // that size while it starts, and showing the window then only maps it, with no second layout.
    gtk_widget_realize(window);
    GtkRequisition minimum, natural;
    gtk_widget_get_preferred_size(GTK_WIDGET(self->view_), &minimum, &natural);
    GtkAllocation size{0, 0, std::max(minimum.width, static_cast<int>(std::lround(config.width))),
                       std::max(minimum.height, static_cast<int>(std::lround(config.height)))};
    gtk_widget_size_allocate(GTK_WIDGET(self->view_), &size);
    // The page hears of its window's size once the window is shown, as before.
    self->width_ = self->height_ = -1;
  }
  return self;
}

WebviewWindow::~WebviewWindow() {
  if (content_) g_signal_handlers_disconnect_by_data(content_.get(), this);
  if (!destroyed_ && window_) {
    g_signal_handler_disconnect(window_, destroy_handler_);
    gtk_widget_destroy(window_);
  }
}

bool WebviewWindow::page_is_local() const {
  if (destroyed_ || !view_) return false;
  const char* uri = webkit_web_view_get_uri(view_);
  return uri && is_app_url(uri);
}

void WebviewWindow::apply(WindowOp op) {
  if (destroyed_) return;
  GtkWindow* win = GTK_WINDOW(window_);
  switch (op) {
    case WindowOp::Show:
      gtk_widget_show(window_);
      break;
    case WindowOp::SetFocus:
      // Focusing does not show a hidden window.
      if (gtk_widget_get_visible(window_)) gtk_window_present(win);
      break;
    case WindowOp::Minimize:
      gtk_window_iconify(win);
      break;
    case WindowOp::Unminimize:
      gtk_window_deiconify(win);
      break;
    case WindowOp::Destroy:
      gtk_widget_destroy(window_);  // the destroy handler may delete this object
      break;
  }
}

void WebviewWindow::close() {
  if (destroyed_) return;
  // GTK ignores a close request for a window that was never shown; that one just goes.
  if (gtk_widget_get_realized(window_))
    gtk_window_close(GTK_WINDOW(window_));
  else
    gtk_widget_destroy(window_);
}

void WebviewWindow::toggle_maximize() {
  if (destroyed_ || !config_.maximizable || !config_.resizable) return;
  if (gtk_window_is_maximized(GTK_WINDOW(window_)))
    gtk_window_unmaximize(GTK_WINDOW(window_));
  else
    gtk_window_maximize(GTK_WINDOW(window_));
}

bool WebviewWindow::is_maximized() const { return !destroyed_ && gtk_window_is_maximized(GTK_WINDOW(window_)); }

void WebviewWindow::start_dragging() {
  if (destroyed_ || !pressed_ || !gtk_widget_get_visible(window_)) return;
  gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, static_cast<int>(press_x_), static_cast<int>(press_y_),
                             press_time_);
}

uint64_t WebviewWindow::listen(std::string event) {
  const uint64_t id = next_listener_++;
  listeners_.emplace(id, std::move(event));
  return id;
}

void WebviewWindow::unlisten(uint64_t id) { listeners_.erase(id); }

void WebviewWindow::deliver(const std::string& event, const std::string& payload_json) {
  if (destroyed_ || !page_is_local()) return;
  bool wanted = false;
  for (const auto& [id, name] : listeners_) wanted = wanted || name == event;
  if (!wanted) return;
  if (!g_utf8_validate(event.c_str(), -1, nullptr) || !g_utf8_validate(payload_json.c_str(), -1, nullptr)) return;
  // Event name and payload travel as arguments, never as script text.
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&args, "{sv}", "event", g_variant_new_string(event.c_str()));
  g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(payload_json.c_str()));
  static constexpr const char* body =
      "const deliver = window.__FORGE_DELIVER__; if (deliver) deliver(event, payload);";
  webkit_web_view_call_async_javascript_function(view_, body, -1, g_variant_builder_end(&args), nullptr, nullptr,
                                                 nullptr, nullptr, nullptr);
}

gboolean WebviewWindow::on_script_message(WebKitUserContentManager*, JSCValue* message,
                                          WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<WebviewWindow*>(data);
  if (self->destroyed_ || !self->events_.on_message) return FALSE;
  self->events_.on_message(*self, message, reply);
  return TRUE;
}

gboolean WebviewWindow::on_test_report(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                       gpointer data) {
  auto* self = static_cast<WebviewWindow*>(data);
  const auto& report = test_hooks().on_page_report;
  if (self->destroyed_ || !report || !self->page_is_local()) return FALSE;
  char* json_text = jsc_value_to_json(message, 0);
  if (json_text) report(self->label(), json_text);
  g_free(json_text);
  auto none = GRef<JSCValue>::adopt(jsc_value_new_null(jsc_value_get_context(message)));
  webkit_script_message_reply_return_value(reply, none.get());
  return TRUE;
}

gboolean WebviewWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // The pages stay on the app origin; every other address is refused.
      if (uri && is_app_url(uri))
        webkit_policy_decision_use(decision);
      else
        webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

GtkWidget* WebviewWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void WebviewWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // A new document starts without subscriptions.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<WebviewWindow*>(data)->listeners_.clear();
}

void WebviewWindow::on_size_allocate(GtkWidget*, GdkRectangle* allocation, gpointer data) {
  auto* self = static_cast<WebviewWindow*>(data);
  if (allocation->width == self->width_ && allocation->height == self->height_) return;
  self->width_ = allocation->width;
  self->height_ = allocation->height;
  if (self->events_.on_resized) self->events_.on_resized(self->label(), self->width_, self->height_);
}

gboolean WebviewWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<WebviewWindow*>(data);
  if (event->button == 1 && event->type == GDK_BUTTON_PRESS) {
    self->pressed_ = true;
    self->press_time_ = event->time;
    self->press_x_ = event->x_root;
    self->press_y_ = event->y_root;
  }
  return FALSE;  // the page gets the press as usual
}

// A drag asked for after the button is up would leave the window stuck to the pointer.
gboolean WebviewWindow::on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
  if (event->button == 1) static_cast<WebviewWindow*>(data)->pressed_ = false;
  return FALSE;
}

void WebviewWindow::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                              gpointer data) {
  auto* self = static_cast<WebviewWindow*>(data);
  std::fprintf(stderr, "webview %s: web process ended (%d), reloading\n", self->label().c_str(),
               static_cast<int>(reason));
  self->listeners_.clear();
  webkit_web_view_reload(view);
}

void WebviewWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<WebviewWindow*>(data);
  self->destroyed_ = true;
  // No page message reaches it any more.
  if (self->content_) g_signal_handlers_disconnect_by_data(self->content_.get(), self);
  // The web view is torn down after this handler, when this object may be gone already: none of
  // its signals may reach it any more.
  if (self->view_) g_signal_handlers_disconnect_by_data(self->view_, self);
  auto on_destroyed = self->events_.on_destroyed;
  const std::string label = self->label();
  if (on_destroyed) on_destroyed(label);  // may delete self: nothing of it is touched after this
}

}  // namespace forge::platform
