// Starts the real launcher under the display of the test run, with a data home and a runtime
// folder of its own, and checks the start-up through the test bridge.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/bridge_client.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace forge {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kLauncher = fs::path(FORGE_BINARY_DIR) / "tolvara-forge-launcher";
constexpr const char* kIdentifier = "de.tolvaraforge.app";

// One launcher process with its own XDG folders; standard output and error go to files.
class Launch {
 public:
  Launch(const fs::path& data_home, const fs::path& runtime, const fs::path& log_dir, const std::string& name)
      : err_(log_dir / (name + ".err")) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string_view v(*e);
      if (v.starts_with("XDG_DATA_HOME=") || v.starts_with("XDG_RUNTIME_DIR=")) continue;
      env.emplace_back(v);
    }
    env.push_back("XDG_DATA_HOME=" + data_home.string());
    env.push_back("XDG_RUNTIME_DIR=" + runtime.string());
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const std::string out = (log_dir / (name + ".out")).string();
    const std::string err = err_.string();
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string program = kLauncher.string();
    char* argv[] = {program.data(), nullptr};
    if (posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  ~Launch() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  bool started() const { return pid_ > 0; }

  // The wait status once the process has ended within `limit`.
  std::optional<int> wait_exit(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!status_) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        break;
      }
      if (std::chrono::steady_clock::now() > until) break;
      std::this_thread::sleep_for(20ms);
    }
    return status_;
  }

  std::string stderr_text() const { return test::read_file(err_); }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  fs::path err_;
};

struct Folders {
  test::TempDir root;
  fs::path data_home = root / "share";
  fs::path runtime = root / "run";
  Folders() {
    fs::create_directories(data_home);
    fs::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
  }
  fs::path data_dir() const { return data_home / kIdentifier; }
  fs::path socket() const { return runtime / kIdentifier / "test-bridge.sock"; }
};

TEST(LauncherSmoke, StartsOnceAndAnswersThroughTheBridge) {
  Folders f;
  Launch first(f.data_home, f.runtime, f.root.path(), "first");
  ASSERT_TRUE(first.started());
  auto bridge = test::BridgeClient::connect(f.socket(), 60s);
  ASSERT_TRUE(bridge) << bridge.error() << "\n" << first.stderr_text();
  auto& client = **bridge;

  auto ready = client.call("main", "wait_for_startup");
  ASSERT_TRUE(ready) << ready.error();
  EXPECT_TRUE(ready->ok) << ready->error;
  EXPECT_TRUE(ready->value.is_null());
  EXPECT_TRUE(fs::is_directory(f.data_dir()));

  auto installs = client.call("main", "get_installs");
  ASSERT_TRUE(installs) << installs.error();
  ASSERT_TRUE(installs->ok) << installs->error;
  EXPECT_EQ(installs->value, nlohmann::json::array());

  auto status = client.call("main", "account_status");
  ASSERT_TRUE(status) << status.error();
  // A first start has no account.
  ASSERT_TRUE(status->ok) << status->error;
  EXPECT_EQ(status->value.at("signedIn"), false) << status->value.dump();

  // A second start hands over to the first and ends at once with exit code 0.
  Launch second(f.data_home, f.runtime, f.root.path(), "second");
  ASSERT_TRUE(second.started());
  auto second_status = second.wait_exit(20s);
  ASSERT_TRUE(second_status.has_value()) << "the second start did not end";
  ASSERT_TRUE(WIFEXITED(*second_status)) << second.stderr_text();
  EXPECT_EQ(WEXITSTATUS(*second_status), 0) << second.stderr_text();

  // The first instance goes on answering.
  auto again = client.call("main", "get_installs");
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(again->ok);
  EXPECT_FALSE(first.wait_exit(0ms).has_value());
}

TEST(LauncherSmoke, AFileInPlaceOfTheDataFolderEndsTheStart) {
  Folders f;
  test::write_file(f.data_dir(), "in the way");
  Launch launch(f.data_home, f.runtime, f.root.path(), "blocked");
  ASSERT_TRUE(launch.started());
  auto status = launch.wait_exit(60s);
  ASSERT_TRUE(status.has_value()) << "the start did not end";
  EXPECT_FALSE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  const std::string err = launch.stderr_text();
  EXPECT_NE(err.find("Tolvara Forge konnte nicht gestartet werden: Dateifehler: "), std::string::npos) << err;
  EXPECT_EQ(test::read_file(f.data_dir()), "in the way");
}

}  // namespace
}  // namespace forge
