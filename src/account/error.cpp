/*
 * Turns an AccountError into the German user text or a diagnostic name. Server and Other carry
 * their text; all other kinds ignore it.
 */
#include "account/error.hpp"

namespace forge::account {

std::string account_error_text(const AccountError& error) {
  switch (error.kind) {
    case AccountError::Kind::NoConnection: return "Keine Verbindung zum Tolvara-Server.";
    case AccountError::Kind::InvalidCredentials: return "E-Mail oder Passwort stimmt nicht.";
    case AccountError::Kind::EmailNotConfirmed:
      return "Bitte bestätige zuerst deine E-Mail-Adresse. Den Link findest du in deinem Postfach.";
    case AccountError::Kind::TooManyAttempts:
      return "Zu viele Versuche. Warte einen Moment und versuch es dann noch einmal.";
    case AccountError::Kind::SignedOut: return "Du bist abgemeldet. Bitte melde dich neu an.";
    case AccountError::Kind::SessionExpired: return "Deine Anmeldung ist abgelaufen. Bitte melde dich neu an.";
    // Server text gets a prefix, so Server("HTTP 500") shows as "Serverfehler: HTTP 500"; Other
    // text is shown unchanged.
    case AccountError::Kind::Server: return "Serverfehler: " + error.text;
    case AccountError::Kind::Other: return error.text;
  }
  // Reached only for a value outside the listed kinds, and then the carried text is shown.
  return error.text;
}

std::string debug_string(const AccountError& error) {
  switch (error.kind) {
    case AccountError::Kind::NoConnection: return "NoConnection";
    case AccountError::Kind::InvalidCredentials: return "InvalidCredentials";
    case AccountError::Kind::EmailNotConfirmed: return "EmailNotConfirmed";
    case AccountError::Kind::TooManyAttempts: return "TooManyAttempts";
    case AccountError::Kind::SignedOut: return "SignedOut";
    case AccountError::Kind::SessionExpired: return "SessionExpired";
    // For example Server("HTTP 500") gives "Server(HTTP 500)".
    case AccountError::Kind::Server: return "Server(" + error.text + ")";
    case AccountError::Kind::Other: return "Other(" + error.text + ")";
  }
  return "?";
}

}  // namespace forge::account
