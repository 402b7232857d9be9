// The real webview host under Xvfb, driven through the test bridge: a tiny application whose
// pages report what they see (forge-host-probe).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <thread>

#include "platform/linux/runtime_dir.hpp"
#include "support/bridge_client.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace {

using forge::test::BridgeClient;
using forge::test::BridgeEvent;
using nlohmann::json;
using namespace std::chrono_literals;

const std::string probe_path = std::string(FORGE_BINARY_DIR) + "/tests/forge-host-probe";

struct ProbeLogs {
  forge::test::TempDir logs;
};

// The probe with `extra_env`; its output goes to files of its own.
class Process : ProbeLogs, public forge::test::ChildProcess {
 public:
  explicit Process(const std::vector<std::string>& extra_env = {})
      : ChildProcess({probe_path}, logs / "stderr", extra_env, logs / "stdout") {}
  std::string stderr_text() const { return log_text(); }
};

// Waits for the page report `what` from window `window`.
std::optional<json> report(BridgeClient& bridge, const std::string& window, const std::string& what,
                           size_t from = 0) {
  auto event = bridge.wait_for_event(
      "probe-report",
      [&](const BridgeEvent& e) { return e.payload.value("window", "") == window && e.payload.value("what", "") == what; },
      30s, from);
  if (!event) return std::nullopt;
  return event->payload["data"];
}

std::string refused(const std::string& key) { return "Der Befehl „" + key + "“ ist für dieses Fenster nicht erlaubt."; }

TEST(HostE2E, PagesCommandsEventsWindowsAndSecondLaunch) {
#ifndef FORGE_TEST_BRIDGE
  GTEST_SKIP() << "built without the test bridge";
#endif
  Process probe;
  ASSERT_TRUE(probe.started());
  auto connected = BridgeClient::connect(BridgeClient::socket_path("de.tolvaraforge.hostprobe"));
  ASSERT_TRUE(connected) << connected.error() << "\n" << probe.stderr_text();
  auto& bridge = **connected;

  // The first call may arrive while the setup hook still runs: it is answered only after it.
  auto state = bridge.call("main", "probe_state");
  ASSERT_TRUE(state && state->ok) << (state ? state->error : state.error()) << "\n" << probe.stderr_text();
  EXPECT_EQ(state->value, json({{"setupDone", true}}));

  // The main page: its label, the bridge flag, the origin, and the policy blocking inline script.
  auto hello = report(bridge, "main", "hello");
  ASSERT_TRUE(hello) << probe.stderr_text();
  EXPECT_EQ(*hello, json({{"label", "main"}, {"inside", true}, {"origin", "forge://app"}, {"inlineRan", false}}));

  auto checks = report(bridge, "main", "checks");
  ASSERT_TRUE(checks);
  EXPECT_EQ((*checks)["no_such_command"], "Unbekannter Befehl „no_such_command“.");
  for (const char* key : {"window:hide", "window:set_size", "opener:open_url", "updater:check"})
    EXPECT_EQ((*checks)[key], refused(key)) << key;
  EXPECT_EQ((*checks)["window:minimize"], "allowed");
  EXPECT_EQ((*checks)["echo"], json::parse(R"({"a":[1,"zwei",null]})")) << "answered later from another thread";
  EXPECT_EQ((*checks)["fail"], "Das ging „schief“.") << "the rejection is the message string itself";
  EXPECT_EQ((*checks)["opened"], true) << "new windows are refused";
  ASSERT_TRUE(report(bridge, "main", "listening"));
  auto stayed = report(bridge, "main", "stayed");
  ASSERT_TRUE(stayed) << "the page navigated away from the app origin";
  EXPECT_EQ(*stayed, "forge://app/index.html");

  // An event from another thread reaches the listening page with its payload intact.
  const json tricky = {{"text", "</script>\"'`${x}\u2028\\n"}, {"n", 1.5}, {"list", json::array({nullptr, true})}};
  size_t mark = bridge.event_count();
  ASSERT_TRUE(bridge.call("main", "probe_emit", {{"event", "ping"}, {"payload", tricky}}).value().ok);
  auto ping = report(bridge, "main", "ping", mark);
  ASSERT_TRUE(ping);
  EXPECT_EQ(*ping, tricky);
  auto recorded = bridge.wait_for_event("ping", {}, 5s, mark);
  ASSERT_TRUE(recorded);
  EXPECT_EQ(recorded->window, "main");
  EXPECT_EQ(recorded->payload, tricky);

  // A second window created from another thread gets the update window's permissions.
  auto opened = bridge.call("main", "probe_open_update");
  ASSERT_TRUE(opened && opened->ok) << (opened ? opened->error : opened.error());
  EXPECT_EQ(opened->value, true);
  auto update_hello = report(bridge, "update", "hello");
  ASSERT_TRUE(update_hello);
  EXPECT_EQ((*update_hello)["label"], "update");
  auto update_checks = report(bridge, "update", "checks");
  ASSERT_TRUE(update_checks);
  EXPECT_EQ((*update_checks)["window:minimize"], refused("window:minimize"));
  EXPECT_EQ((*update_checks)["fail"], "Das ging „schief“.") << "application commands are open to every window";
  ASSERT_TRUE(report(bridge, "update", "listening"));

  // An event to one window reaches that window only.
  mark = bridge.event_count();
  ASSERT_TRUE(bridge.call("main", "probe_emit", {{"event", "ping"}, {"to", "update"}, {"payload", 7}}).value().ok);
  ASSERT_TRUE(report(bridge, "update", "ping", mark));
  ASSERT_TRUE(bridge.call("main", "probe_state").value().ok);  // let anything else arrive
  size_t to_main = 0;
  auto all = bridge.events();
  for (size_t i = mark; i < all.size(); ++i)
    if (all[i].event == "ping" && all[i].window == "main") ++to_main;
  EXPECT_EQ(to_main, 0u);

  // The bridge answers exactly as a page would.
  struct Case {
    std::string window, command;
    bool ok;
    json value;
    std::string error;
  };
  const Case cases[] = {
      {"update", "window:close", false, nullptr, refused("window:close")},
      {"main", "window:is_maximized", true, false, ""},
      {"main", "window:hide", false, nullptr, refused("window:hide")},
      {"main", "nope", false, nullptr, "Unbekannter Befehl „nope“."},
      {"ghost", "probe_state", false, nullptr, "Es gibt kein Fenster „ghost“."},
      {"main", "probe_bad_answer", false, nullptr, "Der Befehl „probe_bad_answer“ hat keine gültige Antwort geliefert."},
      {"main", "probe_drop", false, nullptr, "Der Befehl wurde nicht beantwortet."},
      {"main", "event:listen", false, nullptr, "Dem Befehl „event:listen“ fehlt das Argument „event“ oder es hat den falschen Typ."},
  };
  for (const auto& c : cases) {
    auto answer = bridge.call(c.window, c.command);
    ASSERT_TRUE(answer) << c.command << ": " << answer.error();
    EXPECT_EQ(answer->ok, c.ok) << c.command;
    if (c.ok)
      EXPECT_EQ(answer->value, c.value) << c.command;
    else
      EXPECT_EQ(answer->error, c.error) << c.command;
  }

  // A second launch hands over and ends at once; the first one hears of it.
  {
    Process second;
    ASSERT_TRUE(second.started());
    auto status = second.wait(20s);
    ASSERT_TRUE(status) << "the second launch did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << second.stderr_text();
    auto launch = bridge.wait_for_event("probe-second-launch", {}, 10s);
    ASSERT_TRUE(launch);
    EXPECT_EQ(launch->payload["args"][0], probe_path);
    EXPECT_EQ(launch->payload["cwd"], std::filesystem::current_path().string());
  }

  // Destroying a window from the core; closing the last one ends the process with code 0.
  ASSERT_TRUE(bridge.call("main", "probe_window_op", {{"window", "update"}, {"op", "destroy"}}).value().ok);
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    gone = bridge.call("main", "probe_has_window", {{"window", "update"}}).value().value == false;
    if (!gone) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(gone);
  EXPECT_FALSE(probe.wait(300ms)) << "the main window still exists";
  auto closed = bridge.call("main", "window:close");
  ASSERT_TRUE(closed && closed->ok);
  auto status = probe.wait(20s);
  ASSERT_TRUE(status) << "the process did not end with its last window";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << probe.stderr_text();
}

// A second start whose running instance holds the lock but never takes the hand-over gives up
// after 10 s with one line, and still ends with exit code 0.
TEST(HostE2E, ASecondLaunchThatGetsNoAnswerEndsWithZero) {
  auto dir = forge::platform::runtime_dir("de.tolvaraforge.hostprobe");
  ASSERT_TRUE(dir) << dir.error();
  const int lock = ::open((*dir / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  const auto start = std::chrono::steady_clock::now();
  Process second;
  ASSERT_TRUE(second.started());
  auto status = second.wait(30s);
  ::close(lock);
  ASSERT_TRUE(status) << "the second launch did not end";
  EXPECT_GE(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << second.stderr_text();
  EXPECT_EQ(second.stderr_text(), "Tolvara Forge läuft schon, antwortet aber nicht\n");
}

TEST(HostE2E, AFailingSetupHookIsFatal) {
#ifndef FORGE_TEST_BRIDGE
  GTEST_SKIP() << "built without the test bridge";
#endif
  Process probe({"FORGE_PROBE_SETUP_FAIL=1"});
  ASSERT_TRUE(probe.started());
  auto status = probe.wait(30s);
  ASSERT_TRUE(status) << "the process stayed alive";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGABRT);
  EXPECT_NE(probe.stderr_text().find("Tolvara Forge konnte nicht gestartet werden: Probe-Einrichtung kaputt\n"),
            std::string::npos)
      << probe.stderr_text();
}

}  // namespace

namespace {

// The launcher's own pages on the real host: each shows its hidden window once it has started
// (the main page after wait_for_startup), which the host reports with the window's inner size.
TEST(HostE2E, TheLaunchersPagesShowTheirWindows) {
#ifndef FORGE_TEST_BRIDGE
  GTEST_SKIP() << "built without the test bridge";
#endif
  Process probe({"FORGE_PROBE_PAGES=real"});
  ASSERT_TRUE(probe.started());
  auto connected = BridgeClient::connect(BridgeClient::socket_path("de.tolvaraforge.hostprobe"));
  ASSERT_TRUE(connected) << connected.error();
  auto& bridge = **connected;
  // The toplevel titled `title` once its four edges show `colour` (or after 5 s, failing).
  auto frame = [&](const std::string& title, const std::string& colour) {
    json seen;
    const json all_edges = json::array({colour, colour, colour, colour});
    for (int i = 0; i < 50; ++i) {
      seen = bridge.call("main", "probe_frame", {{"title", title}}).value().value;
      if (seen.is_object() && seen["edges"] == all_edges) return seen;
      std::this_thread::sleep_for(100ms);
    }
    ADD_FAILURE() << title << ": the edges are not " << colour << ": " << seen;
    return seen;
  };
  auto sized = [&](const std::string& window) {
    return bridge.wait_for_event(
        "forge:window-resized", [&](const BridgeEvent& e) { return e.window == window; }, 30s);
  };
  auto main = sized("main");
  ASSERT_TRUE(main) << "the main page did not show its window\n" << probe.stderr_text();
  EXPECT_EQ(main->payload, json({{"width", 1280}, {"height", 780}}));

  // The minimum is the page's size too: GTK's frame around it, where the window is resized, comes
  // on top and shows the window's background colour.
  ASSERT_TRUE(bridge.call("main", "probe_resize", {{"title", "Tolvara Forge"}, {"width", 100}, {"height", 100}})
                  .value()
                  .value == true);
  auto shrunk = bridge.wait_for_event(
      "forge:window-resized",
      [&](const BridgeEvent& e) { return e.window == "main" && e.payload != json({{"width", 1280}, {"height", 780}}); },
      10s);
  ASSERT_TRUE(shrunk) << "the main window kept its size";
  EXPECT_EQ(shrunk->payload, json({{"width", 980}, {"height", 620}}));
  const json main_frame = frame("Tolvara Forge", "#09090b");
  EXPECT_GT(main_frame.value("width", 0), 980) << main_frame;
  EXPECT_GT(main_frame.value("height", 0), 620) << main_frame;
  // Menus and docks find the window's desktop entry by the class, which is the identifier.
  EXPECT_EQ(main_frame["wmClass"], json({"de.tolvaraforge.hostprobe", "de.tolvaraforge.hostprobe"})) << main_frame;

  auto opened = bridge.call("main", "probe_open_update");
  ASSERT_TRUE(opened && opened->ok);
  auto update = sized("update");
  ASSERT_TRUE(update) << "the update page did not show its window";
  EXPECT_EQ(update->payload, json({{"width", 420}, {"height", 150}}));
  // No light frame around the update page: the edge has the page's ground colour.
  frame("Tolvara Forge wird aktualisiert", "#0f0f12");
  // The update page may show and focus itself, nothing more.
  EXPECT_EQ(bridge.call("update", "window:minimize").value().error, refused("window:minimize"));
}

}  // namespace
