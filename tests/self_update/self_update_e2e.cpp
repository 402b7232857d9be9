// The launcher's self-update against the local shop: a signed update is downloaded, verified and
// handed to its installer with "--passive", after which the launcher ends with exit code 0; a
// package whose signature does not match is refused and the main window starts as usual.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "forge/build_settings.hpp"
#include "support/bridge_client.hpp"
#include "support/child_process.hpp"
#include "support/local_shop.hpp"
#include "support/page_driver.hpp"
#include "support/temp_dir.hpp"

namespace forge::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class SelfUpdateE2E : public testing::Test {
 protected:
  void SetUp() override {
    const fs::path keys = LocalShop::keys_dir();
    if (std::string(build::update_endpoint) != shop_endpoint() || !fs::exists(keys / "update.pub.b64") ||
        read_file(keys / "update.pub.b64") != build::update_pubkey)
      GTEST_SKIP() << "this build's update settings do not point at the local shop";
  }

  static std::string shop_endpoint() {
    return "https://127.0.0.1:" + std::to_string(LocalShop::build_port()) + "/launcher/latest.json";
  }

  void start_shop(std::vector<std::string> extra) {
    shop_.emplace(dir / "shop", std::move(extra));
    auto up = shop_->ready();
    ASSERT_TRUE(up) << up.error();
  }

  void start_launcher() {
    fs::create_directories(dir / "data");
    fs::create_directories(dir / "tmp");
    launcher_.emplace(std::vector<std::string>{std::string(FORGE_TEST_LAUNCHER)},
                      dir / "launcher-stderr.txt",
                      std::vector<std::string>{"XDG_DATA_HOME=" + (dir / "data").string(), "TMPDIR=" + (dir / "tmp").string()});
    ASSERT_TRUE(launcher_->started());
  }

  fs::path attempt_file() const { return dir / "data" / build::app_identifier / "update-attempt.json"; }
  std::string launcher_stderr() const { return launcher_->log_text(); }
  // The outcome line follows the release of the pages by a moment.
  bool stderr_shows(const std::string& text) const {
    for (int i = 0; i < 500; ++i) {
      if (launcher_stderr().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  TempDir dir;
  // The launcher goes first, the shop after it.
  std::optional<LocalShop> shop_;
  std::optional<ChildProcess> launcher_;
};

TEST_F(SelfUpdateE2E, SignedUpdateIsInstalledPassivelyAndTheLauncherEnds) {
  const fs::path record = dir / "installer-arguments";
  // The shop holds the rest of the package after its first byte until the test lets it go, so
  // the update window is seen shown and receiving progress however slowly the machine draws it.
  start_shop({"--update-version", "0.3.0", "--update-record", record.string(), "--update-delay", "120"});
  if (HasFatalFailure()) return;
  start_launcher();

  auto bridge = BridgeClient::connect(BridgeClient::socket_path(build::app_identifier), 30s);
  ASSERT_TRUE(bridge) << bridge.error() << "\n" << launcher_stderr();
  auto progress = (*bridge)->wait_for_event("update-progress", {}, 30s);
  ASSERT_TRUE(progress) << launcher_stderr();
  EXPECT_EQ(progress->window, "update");
  EXPECT_TRUE(progress->payload.contains("label"));
  // The update page shows its hidden window itself once it has drawn (asked from here in short
  // scripts: a hidden page's own timers may wait).
  PageDriver update(**bridge, "update");
  bool shown = false;
  for (int i = 0; i < 2400 && !shown; ++i) {
    auto state = update.run("return document.visibilityState;");
    if (!state) break;  // the launcher has ended
    shown = *state == "visible";
    if (!shown) std::this_thread::sleep_for(25ms);
  }
  EXPECT_TRUE(shown) << "the update window was not shown\n" << launcher_stderr();
  if (shown) {
    auto title = update.run("return norm(document.querySelector('h1')?.textContent);");
    EXPECT_TRUE(title && *title == "Tolvara wird aktualisiert …") << (title ? title->dump() : title.error());
    auto snapshot = update.snapshot("update-window", 420, 150);
    EXPECT_TRUE(snapshot) << snapshot.error();
  }
  shop_->release_held();

  const auto code = launcher_->wait_exit_code(60s);
  ASSERT_TRUE(code.has_value()) << "the launcher did not end\n" << launcher_stderr();
  EXPECT_EQ(*code, 0) << launcher_stderr();
  for (int i = 0; i < 500 && !fs::exists(record); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(read_file(record), "--passive\n");
  EXPECT_EQ(launcher_stderr().find("launcher update:"), std::string::npos) << launcher_stderr();
  const std::string attempt = read_file(attempt_file());
  EXPECT_TRUE(attempt.starts_with(R"({"version":"0.3.0","attempts":1,"last":)")) << attempt;
}

TEST_F(SelfUpdateE2E, TamperedPackageIsRefusedAndTheMainWindowStarts) {
  const fs::path record = dir / "installer-arguments";
  start_shop({"--update-version", "0.3.0", "--update-record", record.string(), "--update-tampered"});
  if (HasFatalFailure()) return;
  start_launcher();

  auto bridge = BridgeClient::connect(BridgeClient::socket_path(build::app_identifier), 30s);
  ASSERT_TRUE(bridge) << bridge.error() << "\n" << launcher_stderr();
  auto answer = (*bridge)->call("main", "wait_for_startup", nlohmann::json::object(), 60s);
  ASSERT_TRUE(answer) << answer.error() << "\n" << launcher_stderr();
  EXPECT_TRUE(answer->ok) << answer->error;
  EXPECT_TRUE(answer->value.is_null());

  EXPECT_TRUE(launcher_->running()) << "the launcher ended";
  EXPECT_FALSE(fs::exists(record)) << "the installer ran";
  EXPECT_FALSE(fs::exists(attempt_file())) << "a refused download counts no attempt";
  EXPECT_TRUE(stderr_shows(
      "launcher update: UpdateFailed(\"update signature rejected: the data does not match its signature\")\n"))
      << launcher_stderr();
}

TEST_F(SelfUpdateE2E, NoUpdateOfferedReleasesTheMainWindow) {
  start_shop({});
  if (HasFatalFailure()) return;
  start_launcher();
  auto bridge = BridgeClient::connect(BridgeClient::socket_path(build::app_identifier), 30s);
  ASSERT_TRUE(bridge) << bridge.error() << "\n" << launcher_stderr();
  auto answer = (*bridge)->call("main", "wait_for_startup", nlohmann::json::object(), 60s);
  ASSERT_TRUE(answer && answer->ok) << launcher_stderr();
  EXPECT_TRUE(stderr_shows("launcher update: NoUpdate\n")) << launcher_stderr();
}

}  // namespace
}  // namespace forge::test
