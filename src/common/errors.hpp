// The message texts that several parts of the core share, and the id rule.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <system_error>

namespace forge::http {
struct Error;
}

namespace forge {

inline constexpr std::string_view kNoConnectionText = "Keine Verbindung zum Server. Prüf deine Internetverbindung.";

// "Keine Verbindung ..." for a connect failure or a time-out anywhere, else "Netzwerkfehler: {}".
std::string app_error_from_http(const http::Error& error);
// "Dateifehler: {}" with the system's description of the failure.
std::string app_error_from_io(const std::error_code& error);
std::string file_error(std::string_view description);

// Game ids and account user ids: 1 to 64 bytes of a-z, 0-9, "_" and "-".
// Fails with "Ungültige Spiel-ID: {}" carrying the id unchanged.
std::expected<void, std::string> validate_game_id(std::string_view id);

}  // namespace forge
