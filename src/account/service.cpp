/*
 * Holds the bodies of the host-handle slot and of the account service's constructor. The
 * constructor only moves each argument into its field.
 */
#include "account/service.hpp"

#include <utility>

namespace forge::account {

bool AppHandleSlot::set(platform::AppHandle handle) {
  // An expired handle still counts as set: it is not empty, only its application is gone.
  std::weak_ptr<platform::App> expected;
  return value_.compare_exchange_strong(expected, std::weak_ptr<platform::App>(handle));
}

// lock() gives null once the last owner of the application has let go, so every caller must check
// the result.
platform::AppHandle AppHandleSlot::get() const { return value_.load().lock(); }

AccountService::AccountService(std::shared_ptr<http::Client> http_client_, std::string base_url_,
                               std::string service_key_, std::shared_ptr<platform::CredentialStore> credentials_,
                               std::filesystem::path data_dir_, std::optional<AccountStore> open_account_)
    : http_client(std::move(http_client_)),
      base_url(std::move(base_url_)),
      service_key(std::move(service_key_)),
      credentials(std::move(credentials_)),
      data_dir(std::move(data_dir_)),
      open_account(std::move(open_account_)) {}

}  // namespace forge::account
