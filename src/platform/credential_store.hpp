// The keeper of the signed-in account's refresh token between runs of the program: one entry per
// operating-system user, found by the service name (the application identifier) and the fixed
// user name "refresh-token". At most one token is stored; saving replaces it.
//
// The calls block on the operating system's secret store: make them on worker threads only,
// never on the UI thread. Nothing here writes the token anywhere else (no log, no plain file).
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace forge::platform {

// The user name of the entry.
inline constexpr std::string_view kCredentialUserName = "refresh-token";

// The failure texts name the store the user knows from their system.
#ifdef _WIN32
inline constexpr std::string_view kCredentialFailurePrefix =
    "Die Anmeldung ließ sich in der Windows-Anmeldeinformationsverwaltung nicht ";
inline constexpr std::string_view kCredentialNotSavedText =
    "Die Anmeldung konnte in der Windows-Anmeldeinformationsverwaltung nicht gespeichert werden.";
#else
inline constexpr std::string_view kCredentialFailurePrefix = "Die Anmeldung ließ sich im Schlüsselbund nicht ";
inline constexpr std::string_view kCredentialNotSavedText =
    "Die Anmeldung konnte im Schlüsselbund nicht gespeichert werden.";
#endif

// "Die Anmeldung ließ sich … nicht {verb}: {description}"; the verbs are "öffnen", "lesen",
// "speichern" and "löschen".
std::string credential_failure_text(std::string_view verb, std::string_view description);

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // The stored token; none when no entry exists.
  virtual std::expected<std::optional<std::string>, std::string> load() = 0;
  // Stores the token, replacing a stored one.
  virtual std::expected<void, std::string> save(std::string_view token) = 0;
  // Deletes the stored token; nothing stored counts as success.
  virtual std::expected<void, std::string> remove() = 0;
};

// The store of this platform for `service_name` (the application identifier). It keeps nothing
// but the name; each call opens the entry afresh.
std::shared_ptr<CredentialStore> make_credential_store(std::string service_name);

}  // namespace forge::platform
