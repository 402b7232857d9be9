// Routing of one call from a page (or from the test bridge, which stands in for a page): built-in
// window and event operations are checked against the window permissions and run by the host;
// everything else goes to the application's command handler. The caller's window label and
// whether its page is local come from the host, never from the message.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/application.hpp"
#include "platform/builtins.hpp"
#include "platform/host.hpp"

namespace forge::platform {

// The host's own rejection texts.
std::string unknown_command_text(std::string_view command);
std::string builtin_refused_text(std::string_view key);
std::string foreign_page_text();
std::string malformed_call_text();
std::string arguments_not_object_text(std::string_view command);
std::string missing_argument_text(std::string_view command, std::string_view argument);
std::string invalid_answer_text(std::string_view command);
std::string no_such_window_text(std::string_view label);

struct PageCall {
  std::string command;
  nlohmann::json args = nlohmann::json::object();
};

// Reads {"command": text, "args": object (optional)}; anything else is a malformed call.
std::expected<PageCall, std::string> parse_page_call(const nlohmann::json& message);

struct CallOrigin {
  std::string window;  // label of the window whose page made the call
  bool local = false;  // the page is served from the app origin
};

// Runs the built-ins the permission check let through (UI thread).
class BuiltinRunner {
 public:
  virtual ~BuiltinRunner() = default;
  virtual void run_builtin(Builtin builtin, const CallOrigin& origin, const nlohmann::json& args, Reply reply) = 0;
};

using BuiltinCheck = std::function<bool(std::string_view key, std::string_view window_label, bool local)>;

// UI thread only.
class CallRouter {
 public:
  CallRouter(AppHandle app, InvokeHandler handler, BuiltinCheck allow, BuiltinRunner& runner);

  // Answers the call through `reply`, now or later. Calls that arrive before `open` are held and
  // routed in their order once it is called.
  void route(CallOrigin origin, PageCall call, Reply reply);
  void open();
  bool is_open() const { return open_; }

 private:
  void dispatch(const CallOrigin& origin, PageCall&& call, Reply&& reply);

  AppHandle app_;
  InvokeHandler handler_;
  BuiltinCheck allow_;
  BuiltinRunner& runner_;
  bool open_ = false;
  std::vector<std::tuple<CallOrigin, PageCall, Reply>> held_;
};

// A reply that checks the command's answer before it is passed on: a success whose text is not
// JSON becomes a rejection.
Reply checked_reply(std::string command, Reply::Sink sink);

// A JSON string literal of `text` (invalid UTF-8 is replaced, never an exception).
std::string json_quote(std::string_view text);
// The answer as the pages' bridge reads it: {"ok":true,"value":V} or {"ok":false,"error":"..."};
// `payload` must be JSON text when ok. `id_json`, when given, is prepended as "id".
std::string answer_text(bool ok, std::string_view payload, std::string_view id_json = {});

}  // namespace forge::platform
