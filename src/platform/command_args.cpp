#include "platform/command_args.hpp"

#include <fmt/core.h>

namespace forge::platform {

namespace {

std::string_view kind_of(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "ein Wahrheitswert";
    case nlohmann::json::value_t::string: return "ein Text";
    case nlohmann::json::value_t::array: return "eine Liste";
    case nlohmann::json::value_t::object: return "ein Objekt";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: return "eine Zahl";
    default: return "ein unbekannter Wert";
  }
}

}  // namespace

const nlohmann::json* CommandArgs::find(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

std::string CommandArgs::missing(std::string_view key) const {
  return fmt::format("Dem Befehl {} fehlt das Argument {}.", command_, key);
}

std::string CommandArgs::mistyped(std::string_view key, std::string_view expected) const {
  const nlohmann::json* v = find(key);
  return fmt::format("Ungültiges Argument {} für den Befehl {}: erwartet wird {}, bekommen {}.", key, command_,
                     expected, v ? kind_of(*v) : std::string_view("nichts"));
}

std::string CommandArgs::state_missing(std::string_view param, std::string_view type_name) const {
  return fmt::format("Für das Argument {} des Befehls {} ist kein Zustand {} registriert.", param, command_,
                     type_name);
}

std::expected<std::string, std::string> CommandArgs::text(std::string_view key) const {
  const nlohmann::json* v = find(key);
  if (!v) return std::unexpected(missing(key));
  if (!v->is_string()) return std::unexpected(mistyped(key, "ein Text"));
  return v->get<std::string>();
}

std::expected<bool, std::string> CommandArgs::boolean(std::string_view key) const {
  const nlohmann::json* v = find(key);
  if (!v) return std::unexpected(missing(key));
  if (!v->is_boolean()) return std::unexpected(mistyped(key, "ein Wahrheitswert"));
  return v->get<bool>();
}

}  // namespace forge::platform
