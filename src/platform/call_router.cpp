/*
 * Turns a page message into a PageCall and sends it either to the host's built-in runner, after a
 * permission check, or to the application's handler. Calls that arrive before open are queued and
 * dispatched in arrival order once it is called. Replies to application commands are wrapped so
 * that a success whose text is not JSON becomes a rejection. answer_text and json_quote build the
 * envelope the pages' bridge reads.
 */
#include "platform/call_router.hpp"

#include <exception>
#include <utility>

namespace forge::platform {

std::string unknown_command_text(std::string_view command) {
  return "Unbekannter Befehl „" + std::string(command) + "“.";
}
std::string builtin_refused_text(std::string_view key) {
  return "Der Befehl „" + std::string(key) + "“ ist für dieses Fenster nicht erlaubt.";
}
std::string foreign_page_text() { return "Diese Seite darf keine Befehle an Tolvara Forge senden."; }
std::string malformed_call_text() { return "Ungültiger Befehlsaufruf."; }
std::string arguments_not_object_text(std::string_view command) {
  return "Die Argumente von „" + std::string(command) + "“ müssen ein JSON-Objekt sein.";
}
std::string missing_argument_text(std::string_view command, std::string_view argument) {
  return "Dem Befehl „" + std::string(command) + "“ fehlt das Argument „" + std::string(argument) +
         "“ oder es hat den falschen Typ.";
}
std::string invalid_answer_text(std::string_view command) {
  return "Der Befehl „" + std::string(command) + "“ hat keine gültige Antwort geliefert.";
}
std::string no_such_window_text(std::string_view label) {
  return "Es gibt kein Fenster „" + std::string(label) + "“.";
}

std::expected<PageCall, std::string> parse_page_call(const nlohmann::json& message) {
  if (!message.is_object()) return std::unexpected(malformed_call_text());
  auto command = message.find("command");
  // An empty command name counts as malformed, just like a missing or non-string one.
  if (command == message.end() || !command->is_string() || command->get_ref<const std::string&>().empty())
    return std::unexpected(malformed_call_text());
  PageCall call{command->get<std::string>(), nlohmann::json::object()};
  // A missing or null "args" leaves the empty object, so handlers always see an object; for
  // example, {"command":"x","args":null} gives args {}.
  if (auto args = message.find("args"); args != message.end() && !args->is_null()) {
    if (!args->is_object()) return std::unexpected(arguments_not_object_text(call.command));
    call.args = *args;
  }
  return call;
}

CallRouter::CallRouter(AppHandle app, InvokeHandler handler, BuiltinCheck allow, BuiltinRunner& runner)
    : app_(std::move(app)), handler_(std::move(handler)), allow_(std::move(allow)), runner_(runner) {}

void CallRouter::route(CallOrigin origin, PageCall call, Reply reply) {
  if (!open_) {
    // The call and ownership of its reply move into the queue until open runs.
    held_.emplace_back(std::move(origin), std::move(call), std::move(reply));
    return;
  }
  dispatch(origin, std::move(call), std::move(reply));
}

void CallRouter::open() {
  open_ = true;
  // The queue is swapped out before dispatching, so a call routed during a dispatch goes straight
  // through (open_ is already true) instead of into the list being walked.
  auto held = std::exchange(held_, {});
  for (auto& [origin, call, reply] : held) dispatch(origin, std::move(call), std::move(reply));
}

void CallRouter::dispatch(const CallOrigin& origin, PageCall&& call, Reply&& reply) {
  if (is_builtin_key(call.command)) {
    // Without a permission check, every built-in is refused.
    const bool allowed = allow_ && allow_(call.command, origin.window, origin.local);
    // Permission is checked before the key is looked up, so an unknown key that the window may not
    // call gets the refusal text rather than the unknown-command text.
    if (!allowed) return reply.reject(builtin_refused_text(call.command));
    const auto builtin = builtin_from_key(call.command);
    if (!builtin) return reply.reject(unknown_command_text(call.command));
    return runner_.run_builtin(*builtin, origin, call.args, std::move(reply));
  }
  // The application's own commands are open to every local page, in any window.
  if (!origin.local) return reply.reject(foreign_page_text());
  if (!handler_) return reply.reject(unknown_command_text(call.command));

  // The name is copied because call.args moves into invoke, and the name is still needed
  // afterwards for the unknown-command text.
  std::string command = call.command;
  // The original reply goes into a shared_ptr, so the sink lambda can be copied without copying
  // the reply.
  Reply checked = checked_reply(command, [inner = std::make_shared<Reply>(std::move(reply))](bool ok, std::string payload) {
    if (ok)
      inner->resolve(std::move(payload));
    else
      inner->reject(std::move(payload));
  });
  Invoke invoke{command, std::move(call.args), origin.window, std::move(checked)};
  bool handled = false;
  // An exception from the handler is answered here as a rejection that carries its message.
  try {
    handled = handler_(app_, std::move(invoke));
  } catch (const std::exception& e) {
    invoke.reply.reject(std::string("Interner Fehler: ") + e.what());
    return;
  } catch (...) {
    invoke.reply.reject("Interner Fehler: unbekannter Fehler");
    return;
  }
  // Not one of the application's commands: the reply is still ours unless the handler took it.
  if (!handled) invoke.reply.reject(unknown_command_text(command));
}

Reply checked_reply(std::string command, Reply::Sink sink) {
  // With no sink, the reply discards every answer.
  if (!sink) return Reply([](bool, std::string) {});
  return Reply([command = std::move(command), sink = std::move(sink)](bool ok, std::string payload) {
    // Only successes are checked; for example, a success payload abc, which is not JSON, reaches
    // the sink as a rejection naming the command.
    if (ok && !nlohmann::json::accept(payload)) return sink(false, invalid_answer_text(command));
    sink(ok, std::move(payload));
  });
}

std::string json_quote(std::string_view text) {
  // For example, the text a"b becomes the JSON literal "a\"b" with the inner quote escaped.
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string answer_text(bool ok, std::string_view payload, std::string_view id_json) {
  std::string out = "{";
  // An empty id_json leaves out the id; for example, answer_text(false, "x", "7") gives
  // {"id":7,"ok":false,"error":"x"}.
  if (!id_json.empty()) {
    out += "\"id\":";
    out += id_json;
    out += ',';
  }
  if (ok) {
    out += "\"ok\":true,\"value\":";
    // The payload is inserted without quoting, as raw JSON; checked_reply makes sure handler
    // successes are valid JSON.
    out += payload;
  } else {
    out += "\"ok\":false,\"error\":";
    out += json_quote(payload);
  }
  out += '}';
  return out;
}

}  // namespace forge::platform
