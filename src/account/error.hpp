// The error of the whole account side: every failure of a request to the account service is one
// of these, and `account_error_text` words it for the user.
#pragma once

#include <string>
#include <utility>

namespace forge::account {

struct AccountError {
  enum class Kind {
    NoConnection,
    InvalidCredentials,
    EmailNotConfirmed,
    TooManyAttempts,
    SignedOut,
    SessionExpired,
    Server,  // carries `text`
    Other,   // carries `text`
  };

  Kind kind = Kind::Other;
  std::string text;  // only for Server and Other

  static AccountError no_connection() { return {Kind::NoConnection, {}}; }
  static AccountError invalid_credentials() { return {Kind::InvalidCredentials, {}}; }
  static AccountError email_not_confirmed() { return {Kind::EmailNotConfirmed, {}}; }
  static AccountError too_many_attempts() { return {Kind::TooManyAttempts, {}}; }
  static AccountError signed_out() { return {Kind::SignedOut, {}}; }
  static AccountError session_expired() { return {Kind::SessionExpired, {}}; }
  static AccountError server(std::string text) { return {Kind::Server, std::move(text)}; }
  static AccountError other(std::string text) { return {Kind::Other, std::move(text)}; }

  bool operator==(const AccountError&) const = default;
};

// The German text shown to the user.
std::string account_error_text(const AccountError& error);

// Name of the kind ("NoConnection", …) with the carried text, for test output and diagnostics.
std::string debug_string(const AccountError& error);

}  // namespace forge::account
