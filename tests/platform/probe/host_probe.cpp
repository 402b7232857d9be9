// A tiny application on the real webview host, with the test bridge, for the host's end-to-end test. Its pages report
// what they see through the command "probe_report", which the probe turns into the event
// "probe-report" {window, what, data}; the test watches that through the test bridge.
// "probe_resize" and "probe_frame" resize a toplevel and read back what the X server shows of it.
//
// FORGE_PROBE_SETUP_FAIL=1 makes the setup hook fail; FORGE_PROBE_PAGES=real serves the
// launcher's own pages and configuration instead of the probe pages.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/application.hpp"
#include "platform/linux/test_bridge/test_bridge.hpp"
#include "self_update/window.hpp"
#include "ui/config/context.hpp"
#include "ui/config/permissions.hpp"

namespace {

using forge::platform::AppHandle;
using forge::platform::Invoke;
using nlohmann::json;

constexpr const char* probe_script = R"JS(
const forge = window.__FORGE__;
const report = (what, data) => forge.invoke('probe_report', { what, data: data === undefined ? null : data });
(async () => {
  await report('hello', { label: forge.label, inside: forge.inside, origin: location.origin,
                          inlineRan: window.inlineRan === true });
  await forge.listen('ping', (e) => report('ping', e.payload));
  const results = {};
  for (const command of ['no_such_command', 'window:hide', 'window:set_size', 'window:minimize', 'opener:open_url',
                         'updater:check']) {
    try { await forge.invoke(command, {}); results[command] = 'allowed'; }
    catch (e) { results[command] = typeof e === 'string' ? e : 'not a string: ' + String(e); }
  }
  try { results.echo = await forge.invoke('probe_echo', { value: { a: [1, 'zwei', null] } }); }
  catch (e) { results.echo = 'rejected: ' + e; }
  try { await forge.invoke('probe_fail', { message: 'Das ging „schief“.' }); results.fail = 'resolved'; }
  catch (e) { results.fail = e; }
  results.opened = window.open('forge://app/index.html') === null;
  await report('checks', results);
  await report('listening');
  // Leaving the app origin is refused (about:blank would load at once): the page stays.
  location.href = 'about:blank';
  setTimeout(() => report('stayed', location.href), 500);
})();
)JS";

// inlineRan can only be set by the inline script. Under the CSP served with this page, the hello
// report shows whether inline code ran. The module script is fetched from /probe.js through serve.
constexpr const char* probe_page = R"HTML(<!doctype html>
<html lang="de"><head><meta charset="UTF-8"><title>Probe</title>
<script>window.inlineRan = true;</script>
<script type="module" src="/probe.js"></script></head><body><div id="app"></div></body></html>
)HTML";

// A hidden, undecorated 400 by 300 main window with a near-black background, whose pages come only
// from serve.
forge::platform::AppConfig probe_config() {
  forge::platform::AppConfig config;
  config.identifier = "de.tolvaraforge.hostprobe";
  config.product_name = "Host Probe";
  config.version = "0.0.1";
  forge::platform::WindowConfig main;
  main.label = "main";
  main.page = "index.html";
  main.title = "Probe";
  main.width = 400;
  main.height = 300;
  main.visible = false;
  main.decorations = false;
  main.background = forge::platform::Rgba{9, 9, 11, 255};
  config.windows = {main};
  // Pages come from memory. The same probe page answers /index.html, /update.html and /, so the
  // window opened by probe_open_update also runs the probe script. Any other path is an error that
  // names the path.
  config.serve = [](std::string_view path) -> std::expected<forge::platform::AssetResponse, std::string> {
    forge::platform::AssetResponse response;
    if (path == "/probe.js") {
      response.body = probe_script;
      response.content_type = "text/javascript";
      return response;
    }
    if (path == "/index.html" || path == "/update.html" || path == "/") {
      response.body = probe_page;
      response.content_type = "text/html";
      // Only the HTML page carries a CSP. The script response has none.
      response.csp = "default-src 'self'; script-src 'self'";
      return response;
    }
    return std::unexpected("nicht gefunden: " + std::string(path));
  };
  // Built-in commands are allowed by the launcher's own rules, so the checks in probe_script see
  // the real policy.
  config.allow_builtin = [](std::string_view key, std::string_view window, bool local) {
    return forge::ui::allow_builtin(key, window, local);
  };
  return config;
}

// Atomic because the setup hook writes it while probe_state may read it.
std::atomic<bool> setup_done{false};
// Set once in main before run, and only read afterwards.
bool real_pages = false;

// Returns the last toplevel whose title matches, or null. Only the list itself is freed, not the
// windows in it.
GtkWindow* toplevel_titled(const std::string& title) {
  GtkWindow* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* it = all; it; it = it->next) {
    GtkWindow* window = GTK_WINDOW(it->data);
    const char* t = gtk_window_get_title(window);
    if (t && title == t) found = window;
  }
  g_list_free(all);
  return found;
}

// What the X server shows of a toplevel: its size, the colours of its four edges (the middle of
// each side, one pixel in) and its WM_CLASS ("name", "class").
json frame_of(GtkWindow* window) {
  // An unrealised window has no GdkWindow to read, so the result is JSON null.
  if (!window || !gtk_widget_get_realized(GTK_WIDGET(window))) return nullptr;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  const int w = gdk_window_get_width(gdk), h = gdk_window_get_height(gdk);
  json out = {{"width", w}, {"height", h}, {"edges", json::array()}, {"wmClass", json::array()}};
  // If the capture fails, edges stays empty. For a 400 by 300 window the samples are (1,150),
  // (398,150), (200,1) and (200,298). Each sample sits at y*stride + x*channels, and only the
  // first three channels are read.
  if (GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk, 0, 0, w, h)) {
    const guchar* pixels = gdk_pixbuf_get_pixels(shot);
    const int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
    for (const auto& [x, y] : {std::pair{1, h / 2}, std::pair{w - 2, h / 2}, std::pair{w / 2, 1}, std::pair{w / 2, h - 2}}) {
      const guchar* p = pixels + y * stride + x * channels;
      // Eight bytes hold "#rrggbb" and its terminator.
      char colour[8];
      std::snprintf(colour, sizeof colour, "#%02x%02x%02x", p[0], p[1], p[2]);
      out["edges"].push_back(colour);
    }
    g_object_unref(shot);
  }
  GdkAtom type = nullptr;
  gint format = 0, length = 0;
  guchar* data = nullptr;
  // WM_CLASS holds NUL-separated strings, which the loop splits. For "name\0Class\0" it yields
  // ["name", "Class"]. The final NUL moves start past the end, and the min also takes a last piece
  // that has no NUL.
  if (gdk_property_get(gdk, gdk_atom_intern_static_string("WM_CLASS"), GDK_NONE, 0, 1024, FALSE, &type, &format,
                       &length, &data)) {
    const std::string both(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    for (size_t start = 0; start < both.size();) {
      const size_t end = std::min(both.find('\0', start), both.size());
      out["wmClass"].push_back(both.substr(start, end - start));
      start = end + 1;
    }
    g_free(data);
  }
  return out;
}

// A missing key or a non-string value gives an empty string.
std::string arg_string(const Invoke& call, const char* key) {
  auto it = call.args.find(key);
  return it != call.args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Returns false only for command names it does not know. Every known command either answers its
// reply here or moves the reply into a thread that answers later.
bool handle(const AppHandle& app, Invoke&& call) {
  auto& host = app->host();
  const std::string& command = call.command;
  if (command == "wait_for_startup") {
    call.reply.resolve("null");
  } else if (command == "probe_report") {
    // call.window is the label of the window that invoked the command. A missing "what" or "data"
    // becomes JSON null in the event.
    json event = {{"window", call.window}, {"what", call.args.value("what", json())}, {"data", call.args.value("data", json())}};
    host.emit("probe-report", event.dump());
    call.reply.resolve("null");
  } else if (command == "probe_echo") {
    // Answered later, from another thread.
    std::thread([value = call.args.value("value", json()), reply = std::move(call.reply)]() mutable {
      // The reply was moved into the thread, so it is answered about 50 ms after handle has
      // returned.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      reply.resolve(value.dump());
    }).detach();
  } else if (command == "probe_fail") {
    // The message goes back unchanged as the rejection text. Without a "message" string the
    // rejection is empty.
    call.reply.reject(arg_string(call, "message"));
  } else if (command == "probe_bad_answer") {
    // Replies with text that is not JSON.
    call.reply.resolve("{kein json");
  } else if (command == "probe_drop") {
    // Dropped unanswered: the host answers for it.
  } else if (command == "probe_emit") {
    // The args are copied into a detached thread, so the reply below may go out before the event
    // is emitted. With "to" the event reaches only that window.
    std::thread([app, args = call.args] {
      const std::string payload = args.value("payload", json()).dump();
      const std::string event = args.value("event", std::string());
      if (args.contains("to"))
        app->host().emit_to(args["to"].get<std::string>(), event, payload);
      else
        app->host().emit(event, payload);
    }).detach();
    call.reply.resolve("null");
  } else if (command == "probe_open_update") {
    // Created from another thread, as the self-update does; with the real pages, as it does.
    std::thread([app, reply = std::move(call.reply)]() mutable {
      forge::platform::WindowConfig update;
      update.label = "update";
      update.page = "update.html";
      update.title = "Probe-Update";
      update.width = 420;
      update.height = 150;
      update.resizable = false;
      update.maximizable = false;
      update.decorations = false;
      update.visible = false;
      // With the real pages, the launcher's own update window configuration replaces every setting
      // above. The reply tells whether the host lists "update" right after create_window returned.
      if (real_pages) update = forge::self_update::update_window_config();
      auto created = app->host().create_window(update);
      if (created)
        reply.resolve(app->host().has_window("update") ? "true" : "false");
      else
        reply.reject(created.error());
    }).detach();
  } else if (command == "probe_window_op") {
    const std::string op = arg_string(call, "op");
    using forge::platform::WindowOp;
    // Any op other than "destroy" or "show", an empty one included, becomes Minimize.
    const WindowOp value = op == "destroy" ? WindowOp::Destroy : op == "show" ? WindowOp::Show : WindowOp::Minimize;
    host.window_op(arg_string(call, "window"), value);
    call.reply.resolve("null");
  } else if (command == "probe_has_window") {
    call.reply.resolve(host.has_window(arg_string(call, "window")) ? "true" : "false");
  } else if (command == "probe_resize") {
    GtkWindow* window = toplevel_titled(arg_string(call, "title"));
    // Width and height default to 1 when missing. The reply only tells whether the window was
    // found, and probe_frame reads back the size the window got.
    if (window) gtk_window_resize(window, call.args.value("width", 1), call.args.value("height", 1));
    call.reply.resolve(window ? "true" : "false");
  } else if (command == "probe_frame") {
    // When no toplevel has the title, the reply is "null".
    call.reply.resolve(frame_of(toplevel_titled(arg_string(call, "title"))).dump());
  } else if (command == "probe_state") {
    call.reply.resolve(json{{"setupDone", setup_done.load()}}.dump());
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main() {
  forge::platform::install_test_bridge();
  // The variable is only compared when it is set. Any value other than "real" keeps the probe
  // pages.
  real_pages = std::getenv("FORGE_PROBE_PAGES") && std::string(std::getenv("FORGE_PROBE_PAGES")) == "real";
  forge::platform::AppConfig config = probe_config();
  if (real_pages) {
    // Only the identifier is taken over from the probe configuration. Everything else is the
    // launcher's.
    auto real = forge::ui::build_context();
    real.identifier = config.identifier;
    config = std::move(real);
  }
  forge::platform::Builder()
      .single_instance([](const AppHandle& app, std::vector<std::string> args, std::string cwd) {
        // A second launch is reported to the pages as an event with its arguments and working
        // folder.
        app->host().emit("probe-second-launch", json{{"args", args}, {"cwd", cwd}}.dump());
      })
      .setup([](const AppHandle&) -> std::expected<void, std::string> {
        // Only the presence of the variable counts, so even an empty value makes setup fail.
        if (std::getenv("FORGE_PROBE_SETUP_FAIL")) return std::unexpected(std::string("Probe-Einrichtung kaputt"));
        // Calls that arrive meanwhile wait until the hook has returned.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Set after the 300 ms pause, just before the hook returns.
        setup_done = true;
        return {};
      })
      .invoke_handler(handle)
      .run(std::move(config));
}
