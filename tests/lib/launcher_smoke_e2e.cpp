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

const fs::path kLauncher = FORGE_TEST_LAUNCHER;
const fs::path kPlainLauncher = FORGE_PLAIN_LAUNCHER;  // the one `make run` starts
constexpr const char* kIdentifier = "de.tolvaraforge.app";

// One launcher process with its own XDG folders; standard output and error go to files.
class Launch : public test::ChildProcess {
 public:
  Launch(const fs::path& data_home, const fs::path& runtime, const fs::path& log_dir, const std::string& name,
         const fs::path& program = kLauncher)
      : ChildProcess({program.string()}, log_dir / (name + ".err"),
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

std::string describe(const std::vector<test::BridgeEvent>& problems) {
  std::string out;
  for (const auto& p : problems) out += p.window + ": " + p.payload.dump() + "\n";
  return out;
}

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

  // The real pages start without a script error, unhandled rejection or policy violation.
  auto shown = client.wait_for_event(
      "forge:window-resized", [](const test::BridgeEvent& e) { return e.window == "main"; }, 60s);
  ASSERT_TRUE(shown) << "the main page did not show its window\n" << first.stderr_text();
  auto settled = client.script("main", "await new Promise((r) => setTimeout(r, 500)); return document.title");
  ASSERT_TRUE(settled && settled->ok) << (settled ? settled->error : settled.error());
  EXPECT_EQ(settled->value, "Tolvara Forge");
  EXPECT_TRUE(client.page_problems().empty()) << describe(client.page_problems());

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

// The launcher a person runs has no test bridge: none of its code is in the executable, and a
// started launcher listens on nothing but its single-instance socket.
TEST(LauncherSmoke, ThePlainLauncherOpensNoTestBridge) {
  const std::string plain = test::read_file(kPlainLauncher);
  const std::string with_bridge = test::read_file(kLauncher);
  for (const char* trace : {"test-bridge.sock", "securitypolicyviolation"}) {
    EXPECT_NE(with_bridge.find(trace), std::string::npos) << trace;
    EXPECT_EQ(plain.find(trace), std::string::npos) << trace;
  }

  Folders f;
  Launch launch(f.data_home, f.runtime, f.root.path(), "plain", kPlainLauncher);
  ASSERT_TRUE(launch.started());
  // The setup hook makes the data folder, after the point where a bridge would start listening.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!fs::is_directory(f.data_dir()) && std::chrono::steady_clock::now() < deadline && launch.running())
    std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(fs::is_directory(f.data_dir())) << launch.stderr_text();
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(launch.running()) << launch.stderr_text();
  std::vector<std::string> sockets;
  for (const auto& entry : fs::directory_iterator(f.runtime / kIdentifier))
    if (entry.is_socket()) sockets.push_back(entry.path().filename().string());
  EXPECT_EQ(sockets, std::vector<std::string>{"instance.sock"});
  EXPECT_FALSE(fs::exists(f.socket()));
  launch.stop();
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
