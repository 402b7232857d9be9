/*
 * Installs the test bridge into the GTK host through test hooks. install_test_bridge registers the
 * injected page scripts, a handler that forwards page reports, and start as the host-ready
 * callback. When the host is ready, start opens the BridgeServer and posts each request to the UI
 * thread, where handle dispatches it by "op". start also taps the host's events and publishes each
 * one to every client. publish works through the server() slot, which is empty until start
 * succeeds, so events before that are dropped.
 */
#include "platform/linux/test_bridge/test_bridge.hpp"

#include <memory>
#include <string>
#include <vector>

#include "platform/call_router.hpp"
#include "platform/linux/gtk_host.hpp"
#include "platform/linux/test_bridge/bridge_server.hpp"
#include "platform/linux/test_bridge/page_ops.hpp"
#include "platform/linux/test_hooks.hpp"
#include "platform/linux/ui_thread.hpp"

namespace forge::platform {

namespace {

using nlohmann::json;

// Injected before the page's own scripts: reports what goes wrong in the page to the bridge.
constexpr const char* page_problem_script = R"JS((() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.forgeTest;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const describe = (reason) => {
    if (reason instanceof Error) return reason.name + ': ' + reason.message;
    if (typeof reason === 'string') return reason;
    try { return JSON.stringify(reason); } catch (e) { return String(reason); }
  };
  const report = (problem) => {
    try { post(Object.assign({ page: String(location.href) }, problem)); } catch (e) {}
  };
  window.addEventListener('error', (e) => {
    if (!(e instanceof ErrorEvent)) return;  // a resource that failed to load, not a script error
    report({ kind: 'error', message: String(e.message), source: String(e.filename || ''), line: e.lineno | 0,
             column: e.colno | 0 });
  });
  window.addEventListener('unhandledrejection', (e) => report({ kind: 'rejection', message: describe(e.reason) }));
  window.addEventListener('securitypolicyviolation', (e) => report({
    kind: 'csp',
    message: e.effectiveDirective + ' blocked ' + (e.blockedURI || 'inline'),
    directive: String(e.effectiveDirective), blocked: String(e.blockedURI || ''), source: String(e.sourceFile || ''),
    line: e.lineNumber | 0, sample: String(e.sample || ''),
  }), true);
})();
)JS";

// Injected before the page's own scripts as well: records, on the page's clock, when each call
// of the page was sent and when its answer reached the page, and when each event of the core
// reached it (window.__forgeTimeline, read by the start-up benchmark). The events are seen by
// wrapping the delivery function the page bridge defines once, right after this script.
constexpr const char* page_timeline_script = R"JS((() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.forge;
  if (!channel) return;
  const calls = [];
  const events = [];
  const post = channel.postMessage;
  channel.postMessage = function (message) {
    // The arguments are kept without a password, which the time line has no use for.
    const args = Object.assign({}, (message && message.args) || {});
    delete args.password;
    const call = { command: String(message && message.command), args, sent: performance.now(), answered: null };
    calls.push(call);
    const answer = post.call(this, message);
    const done = () => { call.answered = performance.now(); };
    Promise.resolve(answer).then(done, done);
    return answer;
  };
  const define = Object.defineProperty;
  Object.defineProperty = function (target, key, descriptor) {
    if (target === window && key === '__FORGE_DELIVER__' && descriptor && typeof descriptor.value === 'function') {
      Object.defineProperty = define;
      const deliver = descriptor.value;
      descriptor = Object.assign({}, descriptor, { value: (event, payload) => {
        events.push({ event: String(event), at: performance.now() });
        return deliver(event, payload);
      } });
    }
    return define(target, key, descriptor);
  };
  define(window, '__forgeTimeline', { value: Object.freeze({ calls, events }) });
})();
)JS";

// Every call returns the same slot, which stays empty until start stores a running server in it.
std::unique_ptr<BridgeServer>& server() {
  static auto* running = new std::unique_ptr<BridgeServer>();  // lives until the process ends
  return *running;
}

// The payload is spliced in unquoted, so it must already be JSON text. For example, event "x",
// window "main" and payload {"a":1} give {"event":"x","window":"main","payload":{"a":1}}.
void publish(const std::string& event, const std::string& window, const std::string& payload, bool kept = false) {
  if (!server()) return;
  server()->publish("{\"event\":" + json_quote(event) + ",\"window\":" + json_quote(window) + ",\"payload\":" +
                        payload + "}",
                    kept);
}

// The returned pointer points into the request itself and is null when the key is missing or not a
// string.
const std::string* string_field(const json& request, const char* key) {
  auto it = request.find(key);
  return it != request.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// UI thread.
void handle(GtkHost& host, const json& request, Reply reply) {
  // "op" is optional, and without it the request is a command call; a present but non-string op is
  // malformed.
  const std::string* op = request.contains("op") ? string_field(request, "op") : nullptr;
  const std::string* window = string_field(request, "window");
  // Every op, command calls included, needs a string "window".
  if ((request.contains("op") && !op) || !window) return reply.reject(malformed_call_text());
  const std::string what = op ? *op : "call";
  if (what == "call") {
    auto call = parse_page_call(request);
    if (!call) return reply.reject(call.error());
    // The call goes the same way a call made by the page in that window would.
    return host.route_as_page(*window, std::move(*call), std::move(reply));
  }
  // Unknown ops such as "click" are rejected before any window lookup.
  if (what != "script" && what != "snapshot" && what != "key") return reply.reject(unknown_command_text(what));
  WebKitWebView* view = host.web_view(*window);
  if (!view) return reply.reject(no_such_window_text(*window));
  if (what == "script") {
    const std::string* body = string_field(request, "body");
    if (!body) return reply.reject(missing_argument_text("script", "body"));
    // A missing "args" becomes an empty object; non-object args are rejected by
    // page_script_wrapper.
    return run_page_script(view, *body, request.value("args", json::object()), std::move(reply));
  }
  if (what == "snapshot") {
    const std::string* path = string_field(request, "path");
    if (!path) return reply.reject(missing_argument_text("snapshot", "path"));
    // The path string becomes a filesystem path, and save_snapshot checks that it is absolute and
    // names a file.
    return save_snapshot(view, *path, std::move(reply));
  }
  const std::string* key = string_field(request, "key");
  if (!key) return reply.reject(missing_argument_text("key", "key"));
  std::vector<std::string> modifiers;
  // A missing "modifiers" means none, and any entry that is not a string rejects the call.
  for (const auto& modifier : request.value("modifiers", json::array())) {
    if (!modifier.is_string()) return reply.reject(missing_argument_text("key", "modifiers"));
    modifiers.push_back(modifier.get<std::string>());
  }
  press_key(view, *key, modifiers, std::move(reply));
}

std::expected<void, std::string> start(GtkHost& host, const std::filesystem::path& runtime) {
  auto started = BridgeServer::start(runtime / "test-bridge.sock", [&host](json request, std::string id_json,
                                                                            BridgeServer::Respond respond) {
    // The handler runs on the connection's thread, so the request is moved into a task for the UI
    // thread, where handle and the host are used.
    ui::post([&host, request = std::move(request), id = std::move(id_json), respond = std::move(respond)] {
      // Every answer line is built with this request's id, whichever operation answers it.
      handle(host, request, Reply([respond, id](bool ok, std::string payload) { respond(answer_text(ok, payload, id)); }));
    });
  });
  if (!started) return std::unexpected(started.error());
  // The server is stored only after it has started, so publish stays inert on failure.
  server() = std::move(*started);
  // Host events are published without keeping, so only clients connected at that moment see them.
  host.tap_events([](const std::string& event, const std::string& window, const std::string& payload) {
    publish(event, window, payload);
  });
  return {};
}

}  // namespace

void install_test_bridge() {
  TestHooks hooks;
  hooks.console_to_stdout = true;
  // The problem script comes first, and both run as one injected script before the page's own.
  hooks.page_script = std::string(page_problem_script) + page_timeline_script;
  hooks.on_page_report = [](const std::string& window, const std::string& report) {
    // Kept for clients that connect later: a problem of the first page load may come before them.
    if (json::accept(report)) publish(page_problem_event, window, report, true);
  };
  // start runs once the host is ready, and its error text is returned through that hook.
  hooks.on_host_ready = &start;
  install_test_hooks(std::move(hooks));
}

}  // namespace forge::platform
