// Helpers for the account tests: a credential store in memory with failures on demand, and an
// AccountService wired to a loopback account service.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "account/service.hpp"
#include "common/http.hpp"
#include "platform/credential_store.hpp"
#include "support/https_server.hpp"
#include "support/temp_dir.hpp"

namespace forge::account::test {

class FakeCredentials final : public platform::CredentialStore {
 public:
  std::expected<std::optional<std::string>, std::string> load() override {
    std::lock_guard lock(mutex_);
    ++loads;
    if (fail_load) return std::unexpected(*fail_load);
    return stored;
  }
  std::expected<void, std::string> save(std::string_view token) override {
    std::lock_guard lock(mutex_);
    ++saves;
    if (fail_save) return std::unexpected(*fail_save);
    stored = std::string(token);
    return {};
  }
  std::expected<void, std::string> remove() override {
    std::lock_guard lock(mutex_);
    ++removes;
    if (fail_remove) return std::unexpected(*fail_remove);
    stored.reset();
    return {};
  }

  // Set before the code under test runs; read after it has finished.
  std::optional<std::string> stored;
  std::optional<std::string> fail_load, fail_save, fail_remove;
  int loads = 0, saves = 0, removes = 0;

 private:
  std::mutex mutex_;
};

inline constexpr const char* kTestKey = "tf_publishable_test_0123456789abcdefghijklmnopq";

// A loopback account service, a fake credential store and a data folder.
struct ServiceRig {
  explicit ServiceRig(std::string key = kTestKey) {
    // The account client's own limits: a loopback handshake under a sanitizer on a busy machine
    // can take longer than a short connect limit, and no test here waits for one to trip.
    http::ClientConfig config = server.client_config(http::account_client_config());
    auto client = http::Client::create(config);
    EXPECT_TRUE(client.has_value());
    service = std::make_shared<AccountService>(client ? *client : nullptr, server.base_url(), std::move(key),
                                               credentials, data.path(), std::nullopt);
  }

  forge::test::HttpsServer server;
  std::shared_ptr<FakeCredentials> credentials = std::make_shared<FakeCredentials>();
  forge::test::TempDir data;
  std::shared_ptr<AccountService> service;
};

}  // namespace forge::account::test
