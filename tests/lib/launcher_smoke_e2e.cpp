// Starts the real launcher under the display of the test run, with a data home and a runtime
// folder of its own, and checks the start-up through the test bridge.
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/bridge_client.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace forge {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kLauncher = fs::path(FORGE_BINARY_DIR) / "tolvara-forge-launcher";
constexpr const char* kIdentifier = "de.tolvaraforge.app";

// One launcher process with its own XDG folders; standard output and error go to files.
class Launch : public test::ChildProcess {
 public:
  Launch(const fs::path& data_home, const fs::path& runtime, const fs::path& log_dir, const std::string& name)
      : ChildProcess({kLauncher.string()}, log_dir / (name + ".err"),
                     {"XDG_DATA_HOME=" + data_home.string(), "XDG_RUNTIME_DIR=" + runtime.string()},
                     log_dir / (name + ".out")) {}
  std::string stderr_text() const { return log_text(); }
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
  auto second_status = second.wait(20s);
  ASSERT_TRUE(second_status.has_value()) << "the second start did not end";
  ASSERT_TRUE(WIFEXITED(*second_status)) << second.stderr_text();
  EXPECT_EQ(WEXITSTATUS(*second_status), 0) << second.stderr_text();

  // The first instance goes on answering.
  auto again = client.call("main", "get_installs");
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(again->ok);
  EXPECT_FALSE(first.wait(0ms).has_value());
}

TEST(LauncherSmoke, AFileInPlaceOfTheDataFolderEndsTheStart) {
  Folders f;
  test::write_file(f.data_dir(), "in the way");
  Launch launch(f.data_home, f.runtime, f.root.path(), "blocked");
  ASSERT_TRUE(launch.started());
  auto status = launch.wait(60s);
  ASSERT_TRUE(status.has_value()) << "the start did not end";
  EXPECT_FALSE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  const std::string err = launch.stderr_text();
  EXPECT_NE(err.find("Tolvara Forge konnte nicht gestartet werden: Dateifehler: "), std::string::npos) << err;
  EXPECT_EQ(test::read_file(f.data_dir()), "in the way");
}

}  // namespace
}  // namespace forge
