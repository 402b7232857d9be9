// End to end: the local shop and a test build of the launcher. Signs in, claims and installs a
// shop game through the test bridge, pauses and resumes a second install, and looks at the data
// folder the way the launcher leaves it.
#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "forge/build_settings.hpp"
#include "support/bridge_client.hpp"
#include "support/child_process.hpp"
#include "support/local_shop.hpp"
#include "support/temp_dir.hpp"

namespace forge {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// The data folder and the bridge socket path below are both built from this identifier under the
// XDG folders given to the launcher.
constexpr const char* kIdentifier = "de.tolvaraforge.app";

// The progress events of one game, in order, as (phase, doneBytes, totalBytes).
struct Step {
  std::string phase;
  uint64_t done, total;
};
// Keeps install-progress events for the main window and this game, starting at event index `from`,
// so a later install can skip what came before a mark.
std::vector<Step> progress_of(const test::BridgeClient& bridge, const std::string& game, size_t from = 0) {
  std::vector<Step> out;
  const auto events = bridge.events();
  for (size_t i = from; i < events.size(); ++i) {
    const auto& e = events[i];
    if (e.event != "install-progress" || e.window != "main" || e.payload.at("gameId") != game) continue;
    out.push_back({e.payload.at("phase"), e.payload.at("doneBytes"), e.payload.at("totalBytes")});
  }
  return out;
}
// Collapses runs of the same phase, so many "game" steps followed by "unpack" steps give just
// "game", "unpack".
std::vector<std::string> phases(const std::vector<Step>& steps) {
  std::vector<std::string> out;
  for (const auto& s : steps)
    if (out.empty() || out.back() != s.phase) out.push_back(s.phase);
  return out;
}

class InstallE2e : public ::testing::Test {
 protected:
  // The launcher gets XDG_DATA_HOME and XDG_RUNTIME_DIR inside the temporary root, so its data
  // folder and socket stay within the test's folder; the shop must report ready before the
  // launcher starts.
  void SetUp() override {
    fs::create_directories(data_home);
    fs::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    ASSERT_TRUE(fs::exists(test::LocalShop::keys_dir() / "ca.pem")) << "this build does not trust the local shop's CA";
    shop.emplace(root / "shop", std::vector<std::string>{"--big-game", "16", "--throttle", "4096"});
    auto up = shop->ready();
    ASSERT_TRUE(up) << up.error();

    launcher.emplace(std::vector<std::string>{std::string(FORGE_TEST_LAUNCHER)}, root / "launcher.log",
                     std::vector<std::string>{"XDG_DATA_HOME=" + data_home.string(), "XDG_RUNTIME_DIR=" + runtime.string()});
    // Waits up to 60 seconds for the bridge socket; on failure the launcher's log is printed to
    // show why.
    auto connected = test::BridgeClient::connect(runtime / kIdentifier / "test-bridge.sock", 60s);
    ASSERT_TRUE(connected) << connected.error() << "\n" << test::read_file(root / "launcher.log");
    bridge = std::move(*connected);
  }

  // Records a test failure on a transport error or a not-ok answer; only a transport error yields
  // null, while a not-ok answer still returns its value.
  json call_ok(const std::string& command, const json& args = json::object(), std::chrono::seconds limit = 120s) {
    auto a = bridge->call("main", command, args, limit);
    EXPECT_TRUE(a) << command << ": " << (a ? "" : a.error());
    if (!a) return nullptr;
    EXPECT_TRUE(a->ok) << command << ": " << a->error;
    return a->value;
  }

  test::TempDir root;
  fs::path data_home = root / "share";
  fs::path runtime = root / "run";
  fs::path data_dir = data_home / kIdentifier;
  std::optional<test::LocalShop> shop;
  std::optional<test::ChildProcess> launcher;
  std::unique_ptr<test::BridgeClient> bridge;
};

TEST_F(InstallE2e, SignInClaimInstallPauseAndResume) {
  EXPECT_TRUE(call_ok("wait_for_startup").is_null());
  const json status = call_ok("login", {{"email", "demo@tolvara.test"}, {"password", "tolvara-demo"}});
  ASSERT_EQ(status.value("signedIn", false), true) << status.dump();
  const json catalog = call_ok("get_catalog", {{"refresh", true}});
  ASSERT_TRUE(catalog.contains("games")) << catalog.dump();
  call_ok("claim_game", {{"gameId", "sternenfall"}});

  // A first install: the engine build is missing, so all four phases come, in order.
  const json record = call_ok("install_game", {{"gameId", "sternenfall"}});
  ASSERT_TRUE(record.is_object()) << record.dump();
  EXPECT_EQ(record.at("gameId"), "sternenfall");
  EXPECT_EQ(record.at("runtime"), "3.2.3");
  // Events and answers travel separately: the "done" event may follow the answer.
  auto done_event = [&](const std::string& game, size_t from) {
    return bridge->wait_for_event(
        "install-progress",
        [&](const test::BridgeEvent& e) { return e.payload.at("gameId") == game && e.payload.at("phase") == "done"; },
        30s, from);
  };
  ASSERT_TRUE(done_event("sternenfall", 0));
  const auto steps = progress_of(*bridge, "sternenfall");
  EXPECT_EQ(phases(steps), (std::vector<std::string>{"game", "unpack", "runtime", "done"}));

  const auto installs = json::parse(test::read_file(data_dir / "installs.json"));
  ASSERT_EQ(installs.size(), 1u);
  // The record stored in installs.json equals the answer of install_game.
  EXPECT_EQ(installs[0], record);
  EXPECT_TRUE(fs::is_regular_file(data_dir / "games/sternenfall" / record.at("packFile").get<std::string>()));
  const fs::path engine = data_dir / "runtimes/godot-3.2.3/godot";
  ASSERT_TRUE(fs::is_regular_file(engine));
  EXPECT_EQ(::access(engine.c_str(), X_OK), 0);
  EXPECT_FALSE(fs::exists(data_dir / "games/.staging-sternenfall"));
  // The engine's partial archive is gone once the install completes.
  EXPECT_FALSE(fs::exists(data_dir / "downloads/Godot_v3.2.3-stable_x11.64.zip.part"));

  // A second install, paused during its download and then resumed from its partial archive.
  const size_t mark = bridge->event_count();
  std::optional<test::BridgeAnswer> paused;
  // The call blocks until the install ends, so it runs on its own thread while the main thread
  // waits for progress and sends the pause.
  std::thread first_try([&] {
    auto a = bridge->call("main", "install_game", {{"gameId", "archiv"}}, 120s);
    if (a) paused = *a;
  });
  auto moving = bridge->wait_for_event(
      "install-progress",
      [](const test::BridgeEvent& e) {
        return e.payload.at("gameId") == "archiv" && e.payload.at("phase") == "game" && e.payload.at("doneBytes") > 0;
      },
      60s, mark);
  ASSERT_TRUE(moving);
  call_ok("pause_install", {{"gameId", "archiv"}});
  first_try.join();
  ASSERT_TRUE(paused);
  EXPECT_FALSE(paused->ok);
  EXPECT_EQ(paused->error, "PAUSED");
  uint64_t kept = 0;
  // The partial archive of archiv stays after the pause; its size is what the resumed download
  // must start from.
  for (const auto& e : fs::directory_iterator(data_dir / "downloads"))
    if (e.path().filename().string().starts_with("archiv-")) kept = e.file_size();
  const auto paused_steps = progress_of(*bridge, "archiv", mark);
  ASSERT_FALSE(paused_steps.empty());
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, paused_steps.front().total);

  const size_t resume_mark = bridge->event_count();
  const json second = call_ok("install_game", {{"gameId", "archiv"}}, 300s);
  EXPECT_EQ(second.value("gameId", ""), "archiv");
  ASSERT_TRUE(done_event("archiv", resume_mark));
  const auto resumed = progress_of(*bridge, "archiv", resume_mark);
  ASSERT_FALSE(resumed.empty());
  EXPECT_EQ(resumed.front().phase, "game");
  // The resumed download's first step reports the kept size as already done.
  EXPECT_EQ(resumed.front().done, kept);  // continues where the paused download ended
  EXPECT_EQ(phases(resumed), (std::vector<std::string>{"game", "unpack", "done"}));  // the engine is there

  const json listed = call_ok("get_installs");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].at("gameId"), "sternenfall");
  EXPECT_EQ(listed[1].at("gameId"), "archiv");
  EXPECT_TRUE(fs::is_directory(data_dir / "games/archiv"));
  bool partial_left = false;
  // After both installs no regular file is left in downloads; a folder would not count.
  for (const auto& e : fs::directory_iterator(data_dir / "downloads")) partial_left = partial_left || e.is_regular_file();
  EXPECT_FALSE(partial_left);

  // Uninstalling leaves the engine for the next game.
  EXPECT_TRUE(call_ok("uninstall_game", {{"gameId", "archiv"}}).is_null());
  EXPECT_FALSE(fs::exists(data_dir / "games/archiv"));
  EXPECT_TRUE(fs::exists(engine));
  EXPECT_EQ(json::parse(test::read_file(data_dir / "installs.json")).size(), 1u);
}

}  // namespace
}  // namespace forge
