// Reading a page call's arguments the way the host does: host state by type, then the named JSON
// arguments. A missing or mistyped argument, or host state that is not registered, gives the
// host's own rejection text naming the argument and the command.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/app.hpp"

namespace forge::platform {

class CommandArgs {
 public:
  CommandArgs(std::string command, const nlohmann::json& args) : command_(std::move(command)), args_(args) {}

  // A required text argument.
  std::expected<std::string, std::string> text(std::string_view key) const;
  // A required boolean argument (no default).
  std::expected<bool, std::string> boolean(std::string_view key) const;

  // Host state registered under T; `param` is the command's parameter name ("state", "gate").
  template <class T>
  std::expected<std::shared_ptr<T>, std::string> state(const AppHandle& app, std::string_view param,
                                                       std::string_view type_name) const {
    if (auto value = app->state<T>()) return value;
    return std::unexpected(state_missing(param, type_name));
  }

  std::string missing(std::string_view key) const;
  std::string mistyped(std::string_view key) const;
  std::string state_missing(std::string_view param, std::string_view type_name) const;

 private:
  const nlohmann::json* find(std::string_view key) const;

  std::string command_;
  const nlohmann::json& args_;
};

}  // namespace forge::platform
