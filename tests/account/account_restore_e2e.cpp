// A real launcher started with a stored refresh token and queued entries in its data folder
// restores the session at start, uploads the queue and rewrites `queue.json` and `overview.json`
// without any page action, against the local shop.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <thread>

#include "account/api.hpp"
#include "account/queue.hpp"
#include "account/service.hpp"
#include "account/store.hpp"
#include "common/http.hpp"
#include "common/time.hpp"
#include "forge/build_settings.hpp"
#include "platform/credential_store.hpp"
#include "support/child_process.hpp"
#include "support/local_shop.hpp"
#include "support/temp_dir.hpp"

namespace forge::account {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using forge::test::read_file;
using forge::test::write_file;

using forge::test::ChildProcess;
using forge::test::LocalShop;
constexpr const char* kDemoEmail = "demo@tolvara.test";
constexpr const char* kDemoPassword = "tolvara-demo";
constexpr const char* kGame = "sternenfall";

// Each test gets its own temporary folder holding the shop's files, the launcher's data and
// runtime folders and its standard-error log.
class AccountRestoreE2E : public testing::Test {
 protected:
  void SetUp() override {
    keys_ = LocalShop::keys_dir();
    // Skips unless this build's account URL is the local shop on its build port and the keys
    // folder has a ca.pem, since the launcher under test talks to the account URL compiled into
    // it.
    if (std::string(build::account_url) != "https://127.0.0.1:" + std::to_string(LocalShop::build_port()) ||
        !fs::exists(keys_ / "ca.pem"))
      GTEST_SKIP() << "this build's account settings do not point at the local shop";
    // XDG_RUNTIME_DIR is expected to be owned by the user with mode 0700, so the runtime folder is
    // made private before the launcher sees it.
    fs::create_directories(dir / "run");
    ::chmod((dir / "run").c_str(), 0700);
  }
  void TearDown() override {
    // The launcher is dropped before the shop, and the refresh token saved in the credential store
    // is removed so it does not outlive the test.
    launcher_.reset();
    shop_.reset();
    if (credentials_) (void)credentials_->remove();
  }

  void start_shop() {
    shop_.emplace(dir / "shop");
    auto up = shop_->ready();
    ASSERT_TRUE(up) << up.error();
  }

  // A password grant at the shop, made with the launcher's own account code.
  TokenGrant demo_grant() {
    http::ClientConfig config = http::account_client_config();
    // Points the client at the test CA from the keys folder, so it accepts the local shop's
    // certificate.
    config.ca_file = (keys_ / "ca.pem").string();
    auto client = http::Client::create(config);
    EXPECT_TRUE(client.has_value());
    // A null client is passed on when creation failed; the EXPECT above has already marked the
    // test as failed.
    AccountService service(client ? *client : nullptr, build::account_url, build::service_key, nullptr, dir.path(),
                           std::nullopt);
    auto grant = password_grant(service, kDemoEmail, kDemoPassword);
    EXPECT_TRUE(grant) << debug_string(grant.error());
    return grant.value_or(TokenGrant{});
  }

  fs::path data_dir() const { return dir / "data" / build::app_identifier; }

  void start_launcher() {
    // The launcher gets data and runtime folders inside the test folder, so the account store
    // written below is the one it reads at start.
    launcher_.emplace(std::vector<std::string>{std::string(FORGE_TEST_LAUNCHER)},
                      dir / "launcher-stderr.txt",
                      std::vector<std::string>{"XDG_DATA_HOME=" + (dir / "data").string(),
                                               "XDG_RUNTIME_DIR=" + (dir / "run").string()});
    ASSERT_TRUE(launcher_->started());
  }

  forge::test::TempDir dir;
  fs::path keys_;
  std::shared_ptr<platform::CredentialStore> credentials_;
  std::optional<LocalShop> shop_;
  std::optional<ChildProcess> launcher_;
};

TEST_F(AccountRestoreE2E, StoredSignInIsRestoredAndTheQueueUploaded) {
  ASSERT_NO_FATAL_FAILURE(start_shop());
  const TokenGrant grant = demo_grant();
  ASSERT_FALSE(grant.refresh_token.empty());

  credentials_ = platform::make_credential_store(build::app_identifier);
  ASSERT_TRUE(credentials_->save(grant.refresh_token));

  // The account as an earlier run left it: signed in, with a claim, a play session and an unlock
  // that were never sent.
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  // The session runs from 90 to 60 minutes before now, so 1800 seconds of play are queued, and the
  // unlock carries the same end time.
  const std::string ended = timefmt::format_utc(now - 1h);
  const std::vector<Pending> queue{
      {Pending::Add{kGame, timefmt::format_utc(now - 3h)}},
      {Pending::Session{uuid_v4(), kGame, timefmt::format_utc(now - 1h - 30min), ended, SessionKind::Play}},
      {Pending::Unlock{kGame, "erster-schritt", ended}},
  };
  // Created under the launcher's data folder for the granted user, so the started launcher finds
  // this account with the queue in it.
  auto store = open_account_store(data_dir(), AccountInfo{grant.user_id, grant.email, std::nullopt, std::nullopt});
  ASSERT_TRUE(store) << store.error();
  ASSERT_TRUE(save_queue(store->account_dir, queue));
  const fs::path queue_file = store->account_dir / "queue.json";
  const fs::path overview_file = store->account_dir / "overview.json";
  // overview.json appearing later shows that the launcher fetched the overview on its own.
  ASSERT_FALSE(fs::exists(overview_file));

  ASSERT_NO_FATAL_FAILURE(start_launcher());
  bool done = false;
  // Polls up to 600 times at 100 ms, about 60 seconds, until the overview exists and the queue
  // file is an empty JSON array. Every round first checks that the launcher has not exited,
  // printing its log if it has.
  for (int i = 0; i < 600 && !done; ++i) {
    ASSERT_TRUE(launcher_->running()) << launcher_->log_text();
    done = fs::exists(overview_file) && read_file(queue_file) == "[]";
    if (!done) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(done) << "queue.json: " << read_file(queue_file) << "\n" << launcher_->log_text();

  // The service's answer is what overview.json holds: the claimed game with the uploaded session.
  const auto overview = nlohmann::json::parse(read_file(overview_file));
  const nlohmann::json* game = nullptr;
  for (const auto& g : overview.at("games"))
    if (g.at("gameId") == kGame) game = &g;
  ASSERT_NE(game, nullptr) << overview.dump(2);
  // At least the 1800 seconds of the queued session.
  EXPECT_GE(game->at("playtimeSeconds").get<int64_t>(), 1800) << overview.dump(2);
  EXPECT_TRUE(game->at("unlocked").contains("erster-schritt")) << overview.dump(2);
  EXPECT_FALSE(fs::exists(store->account_dir / "rejected.log")) << read_file(store->account_dir / "rejected.log");

  // The profile arrives with the same run, and the rotated refresh token is kept.
  for (int i = 0; i < 100 && read_file(data_dir() / "accounts" / "current.json").find("\"Demo\"") == std::string::npos; ++i)
    std::this_thread::sleep_for(100ms);
  // Read only after the loop above has waited up to about 10 seconds for the username to appear in
  // current.json.
  const auto current = nlohmann::json::parse(read_file(data_dir() / "accounts" / "current.json"));
  EXPECT_EQ(current.at("user_id"), grant.user_id);
  EXPECT_EQ(current.at("username"), "Demo");
  EXPECT_EQ(current.at("member_since"), "2024-03-01T09:30:00+00:00");
  auto stored = credentials_->load();
  ASSERT_TRUE(stored) << stored.error();
  ASSERT_TRUE(stored->has_value());
  // The stored refresh token must differ from the one granted above, showing the launcher saved
  // the rotated token from its refresh.
  EXPECT_NE(**stored, grant.refresh_token);
}

}  // namespace
}  // namespace forge::account
