/*
 * Turns HTTP and file-system failures into the German texts shown to users, and checks ids against
 * the allowed byte set.
 */
#include "common/errors.hpp"

#include <fmt/core.h>

#include "common/http.hpp"

namespace forge {

std::string app_error_from_http(const http::Error& error) {
  if (error.kind == http::ErrorKind::Connect || error.kind == http::ErrorKind::Timeout) {
    return std::string(kNoConnectionText);
  }
  return fmt::format("Netzwerkfehler: {}", error.message);
}

std::string file_error(std::string_view description) { return fmt::format("Dateifehler: {}", description); }

std::string app_error_from_io(const std::error_code& error) {
  return file_error(fmt::format("{} (os error {})", error.message(), error.value()));
}

std::expected<void, std::string> validate_game_id(std::string_view id) {
  // Empty ids and ids over 64 bytes fail before the loop, which stops at the first byte outside
  // a-z, 0-9, "_" and "-", so upper case fails too.
  bool ok = !id.empty() && id.size() <= 64;
  for (char c : id) {
    if (!ok) break;
    ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  }
  if (ok) return {};
  return std::unexpected(fmt::format("Ungültige Spiel-ID: {}", id));
}

}  // namespace forge
