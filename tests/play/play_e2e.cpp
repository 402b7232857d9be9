// Playing with the real launcher: the local shop on the build's shop address, the launcher under
// Xvfb driven through its test bridge. A shop game is installed with its real engine build, runs
// until it quits by itself, and its session goes through the queue to the account service; a
// second run is ended with stop_game.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <expected>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/time.hpp"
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

const fs::path kLauncher = FORGE_TEST_LAUNCHER;
constexpr const char* kIdentifier = "de.tolvaraforge.app";
constexpr const char* kGame = "sternenfall";  // quits by itself after about 6 s

// The session ids the account service has recorded for the user.
std::vector<std::string> recorded_sessions(const test::LocalShop& shop, const std::string& user_id) {
  const json state = json::parse(test::read_file(shop.data_dir() / "accounts.json"), nullptr, false);
  if (!state.is_object()) return {};
  for (const auto& u : state.at("users"))
    if (u.at("id") == user_id) return u.at("sessions").get<std::vector<std::string>>();
  return {};
}

class Play : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(data_home);
    fs::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    auto up = shop.ready();
    ASSERT_TRUE(up) << up.error();
    launcher.emplace(std::vector<std::string>{kLauncher.string()}, root / "launcher.log",
                     std::vector<std::string>{"XDG_DATA_HOME=" + data_home.string(), "XDG_RUNTIME_DIR=" + runtime.string()});
    ASSERT_TRUE(launcher->started());
    auto connected = test::BridgeClient::connect(runtime / kIdentifier / "test-bridge.sock", 60s);
    ASSERT_TRUE(connected) << connected.error() << "\n" << log();
    bridge = std::move(*connected);
  }

  // A call that must succeed; its value.
  json ok(const std::string& command, const json& args = json::object(), std::chrono::seconds limit = 60s) {
    auto answer = bridge->call("main", command, args, limit);
    EXPECT_TRUE(answer) << command << ": " << (answer ? "" : answer.error());
    if (!answer) return json();
    EXPECT_TRUE(answer->ok) << command << ": " << answer->error;
    return answer->value;
  }
  std::string rejection(const std::string& command, const json& args = json::object()) {
    auto answer = bridge->call("main", command, args);
    if (!answer) return "<no answer: " + answer.error() + ">";
    return answer->ok ? "<answered " + answer->value.dump() + ">" : answer->error;
  }
  std::optional<test::BridgeEvent> game_exited(size_t from) {
    return bridge->wait_for_event("game-exited", {}, 90s, from);
  }

  std::string log() const { return test::read_file(root / "launcher.log"); }
  fs::path data_dir() const { return data_home / kIdentifier; }
  std::string user_id() const {
    return json::parse(test::read_file(data_dir() / "accounts" / "current.json")).at("user_id").get<std::string>();
  }
  json queue() const {
    const json q = json::parse(test::read_file(data_dir() / "accounts" / user_id() / "queue.json"), nullptr, false);
    return q.is_array() ? q : json::array();
  }

  test::TempDir dirs;
  fs::path root = dirs.path();
  fs::path data_home = root / "share";
  fs::path runtime = root / "run";
  test::LocalShop shop{root / "shop"};
  std::optional<test::ChildProcess> launcher;
  std::unique_ptr<test::BridgeClient> bridge;
};

TEST_F(Play, AnInstalledShopGameRunsItsSessionIsQueuedAndUploadedAndASecondRunIsStopped) {
  EXPECT_TRUE(ok("wait_for_startup").is_null());
  const json status = ok("login", {{"email", "demo@tolvara.test"}, {"password", "tolvara-demo"}});
  ASSERT_EQ(status.value("signedIn", false), true) << status.dump();
  ok("get_catalog", {{"refresh", true}});
  ok("claim_game", {{"gameId", kGame}});
  const json installed = ok("install_game", {{"gameId", kGame}}, 300s);
  ASSERT_EQ(installed.value("gameId", ""), kGame) << installed.dump() << "\n" << log();
  EXPECT_EQ(installed.value("runtime", ""), "3.2.3");

  // First run: the game quits by itself.
  size_t mark = bridge->event_count();
  const json info = ok("launch_game", {{"gameId", kGame}});
  ASSERT_EQ(info.value("gameId", ""), kGame) << info.dump() << "\n" << log();
  const json running = ok("running_game");
  EXPECT_EQ(running.value("gameId", ""), kGame);
  EXPECT_EQ(running.value("startedAt", ""), info.value("startedAt", ""));
  EXPECT_GE(running.value("elapsedSeconds", 0.0), info.value("elapsedSeconds", 0.0));
  EXPECT_EQ(rejection("launch_game", {{"gameId", kGame}}), "Es läuft schon ein Spiel.");

  // The account service holds still while the game runs, so the session waits in the queue.
  shop.pause();
  auto exited = game_exited(mark);
  ASSERT_TRUE(exited) << "no game-exited\n" << log();
  const double seconds = exited->payload.at("seconds").get<double>();
  EXPECT_GT(seconds, 3.0);   // it ran for itself ...
  EXPECT_LT(seconds, 60.0);  // ... and then quit
  const json& entry = exited->payload.at("entry");
  ASSERT_TRUE(entry.is_object()) << exited->payload.dump();
  EXPECT_EQ(entry.at("gameId"), kGame);
  EXPECT_GE(entry.at("playtimeMinutes").get<double>(), static_cast<double>(std::llround(seconds)) / 60.0);

  json session;
  for (const json& p : queue())
    if (p.value("type", "") == "session" && p.value("game_id", "") == kGame) session = p;
  ASSERT_TRUE(session.is_object()) << queue().dump();
  EXPECT_EQ(session.at("kind"), "play");
  EXPECT_EQ(session.at("started_at"), info.at("startedAt"));
  const auto start = timefmt::parse_rfc3339(session.at("started_at").get<std::string>());
  const auto end = timefmt::parse_rfc3339(session.at("ended_at").get<std::string>());
  ASSERT_TRUE(start && end);
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(*end - *start).count(), std::llround(seconds));
  EXPECT_EQ(entry.at("lastPlayedAt"), session.at("ended_at"));

  // Once the service answers again, the next synchronisation uploads the session.
  shop.resume();
  ok("sync_now", json::object(), 120s);
  const std::string id = session.at("id").get<std::string>();
  const auto recorded = recorded_sessions(shop, user_id());
  EXPECT_NE(std::find(recorded.begin(), recorded.end(), id), recorded.end()) << json(recorded).dump();
  for (const json& p : queue()) EXPECT_NE(p.value("id", ""), id) << "still queued";
  EXPECT_TRUE(ok("running_game").is_null());

  // Second run: ended by stop_game long before it would quit.
  mark = bridge->event_count();
  ASSERT_EQ(ok("launch_game", {{"gameId", kGame}}).value("gameId", ""), kGame) << log();
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(ok("stop_game").is_null());
  auto stopped = game_exited(mark);
  ASSERT_TRUE(stopped) << "no game-exited after stop_game\n" << log();
  EXPECT_LT(stopped->payload.at("seconds").get<double>(), 4.0);
  EXPECT_EQ(stopped->payload.at("entry").at("gameId"), kGame);
  EXPECT_TRUE(ok("running_game").is_null());
  EXPECT_TRUE(ok("stop_game").is_null());
}

}  // namespace
}  // namespace forge
