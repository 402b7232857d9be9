#include "platform/credential_store.hpp"

namespace forge::platform {

std::string credential_failure_text(std::string_view verb, std::string_view description) {
  std::string out(kCredentialFailurePrefix);
  out += verb;
  out += ": ";
  out += description;
  return out;
}

namespace {
class PendingStore final : public CredentialStore {
 public:
  std::expected<std::optional<std::string>, std::string> load() override { return std::nullopt; }
  std::expected<void, std::string> save(std::string_view) override { return {}; }
  std::expected<void, std::string> remove() override { return {}; }
};
}  // namespace

std::shared_ptr<CredentialStore> make_credential_store(std::string) { return std::make_shared<PendingStore>(); }

}  // namespace forge::platform
