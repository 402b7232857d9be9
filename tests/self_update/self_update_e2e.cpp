// The launcher's self-update against the local shop: a signed update is downloaded, verified and
// handed to its installer with "--passive", after which the launcher ends with exit code 0; a
// package whose signature does not match is refused and the main window starts as usual.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "forge/build_settings.hpp"
#include "support/bridge_client.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace forge::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kShopPort = 47800;

// Starts `argv` with the current environment plus `env`, standard output to /dev/null and
// standard error into `stderr_file`.
pid_t spawn(const std::vector<std::string>& argv_text, const std::map<std::string, std::string>& env,
            const fs::path& stderr_file) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    if (!env.contains(entry.substr(0, entry.find('=')))) env_text.push_back(entry);
  }
  for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
  std::vector<char*> argv, envp;
  std::vector<std::string> args = argv_text;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int err = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return err == 0 ? pid : -1;
}

// The exit code once the process has ended within `timeout` (-1: ended by a signal).
std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (r < 0 || std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
}

void stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (!wait_exit(pid, 10s)) {
    kill(pid, SIGKILL);
    wait_exit(pid, 10s);
  }
  pid = -1;
}

class SelfUpdateE2E : public testing::Test {
 protected:
  void SetUp() override {
    keys_ = fs::path(FORGE_BINARY_DIR) / "shop-keys";
    if (std::string(build::update_endpoint) != fmt_endpoint() || !fs::exists(keys_ / "update.pub.b64") ||
        read_file(keys_ / "update.pub.b64") != build::update_pubkey || build::test_ca_file != (keys_ / "ca.pem").string())
      GTEST_SKIP() << "this build's update settings do not point at the local shop";
  }
  void TearDown() override {
    stop(launcher_);
    stop(shop_);
  }

  static std::string fmt_endpoint() { return "https://127.0.0.1:" + std::to_string(kShopPort) + "/launcher/latest.json"; }

  void start_shop(std::vector<std::string> extra) {
    const fs::path ready = dir / "shop-ready";
    std::vector<std::string> argv = {(fs::path(FORGE_BINARY_DIR) / "tools/local-shop/local-shop").string(),
                                     "--data", (dir / "shop").string(), "--keys", keys_.string(), "--cache",
                                     (fs::path(FORGE_BINARY_DIR) / "local-shop-cache").string(), "--port",
                                     std::to_string(kShopPort), "--ready-file", ready.string(), "--quiet"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    // The port is fixed by the build; another shop (of another checkout's tests) may hold it for
    // a while, so a refused bind is tried again.
    const auto give_up = std::chrono::steady_clock::now() + 180s;
    while (true) {
      shop_ = spawn(argv, {}, dir / "shop-stderr.txt");
      ASSERT_GT(shop_, 0);
      // The first start builds the shop's files into the shared cache, which takes a while.
      const auto started = std::chrono::steady_clock::now();
      while (!(fs::exists(ready) && fs::file_size(ready) > 0)) {
        if (wait_exit(shop_, 0ms).has_value()) break;
        ASSERT_LT(std::chrono::steady_clock::now() - started, 300s) << "the local shop did not get ready";
        std::this_thread::sleep_for(100ms);
      }
      if (fs::exists(ready) && fs::file_size(ready) > 0) return;
      shop_ = -1;
      const std::string log = read_file(dir / "shop-stderr.txt");
      ASSERT_NE(log.find("cannot bind"), std::string::npos) << log;
      ASSERT_LT(std::chrono::steady_clock::now(), give_up) << log;
      std::this_thread::sleep_for(1s);
    }
  }

  void start_launcher() {
    fs::create_directories(dir / "data");
    fs::create_directories(dir / "tmp");
    launcher_ = spawn({(fs::path(FORGE_BINARY_DIR) / "tolvara-forge-launcher").string()},
                      {{"XDG_DATA_HOME", (dir / "data").string()}, {"TMPDIR", (dir / "tmp").string()}},
                      dir / "launcher-stderr.txt");
    ASSERT_GT(launcher_, 0);
  }

  fs::path attempt_file() const { return dir / "data" / build::app_identifier / "update-attempt.json"; }
  std::string launcher_stderr() const { return read_file(dir / "launcher-stderr.txt"); }
  // The outcome line follows the release of the pages by a moment.
  bool stderr_shows(const std::string& text) const {
    for (int i = 0; i < 500; ++i) {
      if (launcher_stderr().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  TempDir dir;
  fs::path keys_;
  pid_t shop_ = -1;
  pid_t launcher_ = -1;
};

TEST_F(SelfUpdateE2E, SignedUpdateIsInstalledPassivelyAndTheLauncherEnds) {
  const fs::path record = dir / "installer-arguments";
  // The package's first byte comes after 2 s, so the update window is seen receiving progress.
  start_shop({"--update-version", "0.3.0", "--update-record", record.string(), "--update-delay", "2"});
  if (HasFatalFailure()) return;
  start_launcher();

  auto bridge = BridgeClient::connect(BridgeClient::socket_path(build::app_identifier), 30s);
  ASSERT_TRUE(bridge) << bridge.error() << "\n" << launcher_stderr();
  auto progress = (*bridge)->wait_for_event("update-progress", {}, 30s);
  ASSERT_TRUE(progress) << launcher_stderr();
  EXPECT_EQ(progress->window, "update");
  EXPECT_TRUE(progress->payload.contains("label"));

  const auto code = wait_exit(launcher_, 60s);
  ASSERT_TRUE(code.has_value()) << "the launcher did not end\n" << launcher_stderr();
  launcher_ = -1;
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

  EXPECT_FALSE(wait_exit(launcher_, 0ms).has_value()) << "the launcher ended";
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
