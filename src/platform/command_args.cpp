/*
 * Reads named arguments from a command's JSON arguments, giving either the typed value or the
 * host's missing-argument text. It also words the message for a parameter whose state type is not
 * registered.
 */
#include "platform/command_args.hpp"

#include "platform/call_router.hpp"

namespace forge::platform {

const nlohmann::json* CommandArgs::find(std::string_view key) const {
  // Arguments that are not an object read as if every key were absent.
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  // The pointer points into args_ and stays valid only while args_ is alive and unchanged.
  return it == args_.end() ? nullptr : &*it;
}

// The host words a missing and a mistyped argument alike.
std::string CommandArgs::missing(std::string_view key) const { return missing_argument_text(command_, key); }

std::string CommandArgs::mistyped(std::string_view key) const { return missing_argument_text(command_, key); }

std::string CommandArgs::state_missing(std::string_view param, std::string_view type_name) const {
  return "Für das Argument „" + std::string(param) + "“ des Befehls „" + command_ + "“ ist kein Zustand „" +
         std::string(type_name) + "“ registriert.";
}

std::expected<std::string, std::string> CommandArgs::text(std::string_view key) const {
  const nlohmann::json* v = find(key);
  if (!v) return std::unexpected(missing(key));
  // For example, {"id":5} read as text gives the same message as a missing "id".
  if (!v->is_string()) return std::unexpected(mistyped(key));
  return v->get<std::string>();
}

std::expected<bool, std::string> CommandArgs::boolean(std::string_view key) const {
  const nlohmann::json* v = find(key);
  if (!v) return std::unexpected(missing(key));
  // There is no conversion: the string "true" or the number 1 counts as mistyped.
  if (!v->is_boolean()) return std::unexpected(mistyped(key));
  return v->get<bool>();
}

}  // namespace forge::platform
