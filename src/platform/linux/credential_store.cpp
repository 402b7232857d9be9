// The refresh-token store on the Secret Service (libsecret): one item in the default collection,
// found by the attributes `service` (the application identifier) and `username` ("refresh-token").
#include "platform/credential_store.hpp"

#include <libsecret/secret.h>

#include <utility>

#include "common/text.hpp"

namespace forge::platform {

// The prefix already ends with the space before the verb, so verb lesen with description x gives
// the prefix followed by "lesen: x".
std::string credential_failure_text(std::string_view verb, std::string_view description) {
  std::string out(kCredentialFailurePrefix);
  out += verb;
  out += ": ";
  out += description;
  return out;
}

namespace {

constexpr const char* kItemLabel = "Tolvara Forge";

// Built once on first use; SECRET_SCHEMA_DONT_MATCH_NAME makes lookups match items by the two
// attributes alone, whatever schema name they carry. The null entry ends the attribute list.
const SecretSchema* token_schema() {
  static const SecretSchema schema = {
      "de.tolvaraforge.app",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
  };
  return &schema;
}

// Owners of the GLib objects of one call.
struct ErrorHolder {
  GError* error = nullptr;
  ~ErrorHolder() {
    if (error) g_error_free(error);
  }
  // Falls back to a fixed text when no error was set, e.g. when a call returned failure without
  // filling the error.
  std::string message() const { return error && error->message ? error->message : "unknown error"; }
};

struct ServiceHolder {
  SecretService* service = nullptr;
  ~ServiceHolder() {
    if (service) g_object_unref(service);
  }
};

struct AttributesHolder {
  GHashTable* table = nullptr;
  ~AttributesHolder() {
    if (table) g_hash_table_unref(table);
  }
};

struct ValueHolder {
  SecretValue* value = nullptr;
  ~ValueHolder() {
    if (value) secret_value_unref(value);
  }
};

class SecretServiceStore final : public CredentialStore {
 public:
  explicit SecretServiceStore(std::string service_name) : service_name_(std::move(service_name)) {}

  std::expected<std::optional<std::string>, std::string> load() override {
    ServiceHolder service;
    if (auto opened = open(service); !opened) return std::unexpected(std::move(opened.error()));
    AttributesHolder attributes{entry_attributes()};
    ErrorHolder error;
    // A missing item comes back as a null value without an error, which load reports as an empty
    // optional rather than a failure.
    ValueHolder value{secret_service_lookup_sync(service.service, token_schema(), attributes.table, nullptr, &error.error)};
    if (error.error) return std::unexpected(failure("lesen", error.message()));
    if (!value.value) return std::optional<std::string>();
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.value, &length);
    // The value is copied with its explicit length, so nothing depends on a terminator; a null
    // pointer gives an empty token.
    std::string token(bytes ? bytes : "", bytes ? length : 0);
    // A stored value that is not valid UTF-8 counts as a read failure, not as a token.
    if (!text::is_valid_utf8(token)) return std::unexpected(credential_failure_text("lesen", "Data is not UTF-8 encoded"));
    return std::optional<std::string>(std::move(token));
  }

  std::expected<void, std::string> save(std::string_view token) override {
    ServiceHolder service;
    if (auto opened = open(service); !opened) return opened;
    AttributesHolder attributes{entry_attributes()};
    // The token is passed with its size, so the view need not be zero-terminated.
    ValueHolder value{secret_value_new(token.data(), static_cast<gssize>(token.size()), "text/plain")};
    ErrorHolder error;
    // An item with the same attributes in the collection is replaced.
    const gboolean stored = secret_service_store_sync(service.service, token_schema(), attributes.table,
                                                      SECRET_COLLECTION_DEFAULT, kItemLabel, value.value, nullptr,
                                                      &error.error);
    // Either signal counts as failure; when only the return value is false, message() supplies its
    // fixed text.
    if (!stored || error.error) return std::unexpected(failure("speichern", error.message()));
    return {};
  }

  std::expected<void, std::string> remove() override {
    ServiceHolder service;
    if (auto opened = open(service); !opened) return opened;
    AttributesHolder attributes{entry_attributes()};
    ErrorHolder error;
    // FALSE without an error: nothing was stored, which counts as removed.
    (void)secret_service_clear_sync(service.service, token_schema(), attributes.table, nullptr, &error.error);
    if (error.error) return std::unexpected(failure("löschen", error.message()));
    return {};
  }

 private:
  // Failures of the store operations get this prefix inside the localised frame; open failures
  // carry their own prefix.
  static std::string failure(std::string_view verb, std::string_view description) {
    return credential_failure_text(verb, "Platform secure storage failure: " + std::string(description));
  }

  // Connects to the Secret Service (the session bus and the keyring daemon).
  std::expected<void, std::string> open(ServiceHolder& holder) const {
    ErrorHolder error;
    // The session needed to transfer secrets is opened up front; the returned service then belongs
    // to the holder and is released when it goes out of scope.
    holder.service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error.error);
    if (!holder.service || error.error)
      return std::unexpected(
          credential_failure_text("öffnen", "Couldn't access platform secure storage: " + error.message()));
    return {};
  }

  GHashTable* entry_attributes() const {
    // Keys and values are g_strdup copies freed by the table itself, so the single unref in
    // AttributesHolder releases all of them.
    GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(table, g_strdup("service"), g_strdup(service_name_.c_str()));
    g_hash_table_insert(table, g_strdup("username"), g_strdup(std::string(kCredentialUserName).c_str()));
    return table;
  }

  const std::string service_name_;
};

}  // namespace

std::shared_ptr<CredentialStore> make_credential_store(std::string service_name) {
  return std::make_shared<SecretServiceStore>(std::move(service_name));
}

}  // namespace forge::platform
