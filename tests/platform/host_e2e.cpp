// The real webview host under Xvfb, driven through the test bridge: a tiny application whose
// pages report what they see (forge-host-probe).
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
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

// Snapshots of the tests stay in the build folder, to look at after a run.
std::filesystem::path snapshot_path(const std::string& name) {
  return std::filesystem::path(FORGE_BINARY_DIR) / "test-snapshots" / (name + ".png");
}

struct Png {
  int width = 0, height = 0;
  std::vector<uint8_t> centre;  // r, g, b of the middle pixel
};

// Decodes a PNG file as an image viewer would.
std::optional<Png> decode_png(const std::filesystem::path& path) {
  GError* error = nullptr;
  GdkPixbuf* image = gdk_pixbuf_new_from_file(path.c_str(), &error);
  if (!image) {
    ADD_FAILURE() << path << ": " << (error ? error->message : "unreadable");
    if (error) g_error_free(error);
    return std::nullopt;
  }
  Png png{gdk_pixbuf_get_width(image), gdk_pixbuf_get_height(image), {}};
  const guchar* pixel = gdk_pixbuf_read_pixels(image) + (png.height / 2) * gdk_pixbuf_get_rowstride(image) +
                        (png.width / 2) * gdk_pixbuf_get_n_channels(image);
  png.centre = {pixel[0], pixel[1], pixel[2]};
  g_object_unref(image);
  return png;
}

// A script that must succeed; its value.
json script_value(BridgeClient& bridge, const std::string& window, const std::string& body, const json& args = json::object()) {
  auto answer = bridge.script(window, body, args);
  EXPECT_TRUE(answer) << body << ": " << (answer ? "" : answer.error());
  if (!answer) return json();
  EXPECT_TRUE(answer->ok) << body << ": " << answer->error;
  return answer->value;
}

std::optional<BridgeEvent> problem(BridgeClient& bridge, const std::string& kind, size_t from = 0) {
  return bridge.wait_for_event(
      "test-bridge:page-problem", [&](const BridgeEvent& e) { return e.payload.value("kind", "") == kind; }, 30s, from);
}

TEST(HostE2E, PagesCommandsEventsWindowsAndSecondLaunch) {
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
  // The window is still hidden, and its page already has the window's size: it lays itself out
  // once, not again when the window is shown.
  EXPECT_EQ(script_value(bridge, "main", "return [document.visibilityState, innerWidth, innerHeight];"),
            json({"hidden", 400, 300}));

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

  // A snapshot of the main page has the page's size: the minimum it was shrunk to above.
  const auto path = snapshot_path("launcher-main-page");
  std::filesystem::remove(path);
  auto snap = bridge.snapshot("main", path);
  ASSERT_TRUE(snap) << snap.error();
  ASSERT_TRUE(snap->ok) << snap->error;
  auto png = decode_png(path);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 980);
  EXPECT_EQ(png->height, 620);

  // The reload keys never reach the page and never reload it; other keys do reach it.
  script_value(bridge, "main",
               "window.mark = 'bleibt'; window.keys = [];"
               "document.addEventListener('keydown', (e) => window.keys.push((e.ctrlKey ? 'Ctrl+' : '') + e.key), true);");
  for (auto [key, modifiers] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"a", {}}, {"F5", {}}, {"r", {"control"}}, {"R", {"control", "shift"}}, {"F5", {"control"}}, {"b", {}}}) {
    auto pressed = bridge.key("main", key, modifiers);
    ASSERT_TRUE(pressed && pressed->ok) << key << ": " << (pressed ? pressed->error : pressed.error());
  }
  json keys;
  for (int i = 0; i < 100; ++i) {
    keys = script_value(bridge, "main", "return window.keys === undefined ? null : window.keys");
    if (keys.is_null() || (keys.is_array() && !keys.empty() && keys.back() == "b")) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(keys, json({"a", "b"})) << "null: the page was reloaded";
  EXPECT_EQ(script_value(bridge, "main", "return window.mark"), "bleibt");
  auto unknown = bridge.key("main", "KeineTaste");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->error, "Unbekannte Taste „KeineTaste“.");
}

}  // namespace

namespace {

// What the bridge offers besides calls: scripts in a page, snapshots, and the problems of a page
// from its first script on (the probe page's inline script is refused by its policy).
TEST(HostE2E, TheBridgeRunsScriptsTakesSnapshotsAndReportsPageProblems) {
  Process probe;
  ASSERT_TRUE(probe.started());
  auto connected = BridgeClient::connect(BridgeClient::socket_path("de.tolvaraforge.hostprobe"));
  ASSERT_TRUE(connected) << connected.error() << "\n" << probe.stderr_text();
  auto& bridge = **connected;
  ASSERT_TRUE(report(bridge, "main", "hello")) << probe.stderr_text();

  auto blocked = problem(bridge, "csp");
  ASSERT_TRUE(blocked) << "the refused inline script was not reported";
  EXPECT_EQ(blocked->window, "main");
  EXPECT_TRUE(blocked->payload.value("directive", "").starts_with("script-src")) << blocked->payload.dump();
  EXPECT_EQ(blocked->payload.value("page", ""), "forge://app/index.html");

  // Values reach the script as they are, never as script text.
  const json tricky = {{"text", "'); throw 1; ('\"</script>`${x}\u2028"}, {"list", json::array({1, "zwei", nullptr, true})}};
  struct Case {
    std::string body;
    json args;
    bool ok;
    json value;
    std::string error;
  };
  const Case cases[] = {
      {"return document.title", json::object(), true, "Probe", ""},
      {"return [a, typeof b, b, n]", {{"a", tricky}, {"b", false}, {"n", nullptr}}, true,
       json::array({tricky, "boolean", false, nullptr}), ""},
      {"await new Promise((r) => setTimeout(r, 20)); return window.__FORGE__.label", json::object(), true, "main", ""},
      {"const unused = 1;", json::object(), true, nullptr, ""},
      {"return { when: new Date(0), skip: undefined }", json::object(), true, {{"when", "1970-01-01T00:00:00.000Z"}}, ""},
      {"throw new TypeError('kaputt')", json::object(), false, nullptr, "TypeError: kaputt"},
      {"await Promise.reject(new Error('abgelehnt'))", json::object(), false, nullptr, "Error: abgelehnt"},
      {"throw 'nur Text'", json::object(), false, nullptr, "nur Text"},
      {"return x", {{"a-b", 1}}, false, nullptr, "Ungültiger Argumentname „a-b“."},
  };
  const size_t problems_before = bridge.page_problems().size();
  for (const auto& c : cases) {
    auto answer = bridge.script("main", c.body, c.args);
    ASSERT_TRUE(answer) << c.body << ": " << answer.error();
    EXPECT_EQ(answer->ok, c.ok) << c.body << ": " << answer->error;
    if (c.ok)
      EXPECT_EQ(answer->value, c.value) << c.body;
    else
      EXPECT_EQ(answer->error, c.error) << c.body;
  }
  auto ghost = bridge.script("ghost", "return 1");
  ASSERT_TRUE(ghost);
  EXPECT_EQ(ghost->error, "Es gibt kein Fenster „ghost“.");
  auto cyclic = bridge.script("main", "const o = {}; o.self = o; return o");
  ASSERT_TRUE(cyclic);
  EXPECT_FALSE(cyclic->ok) << "a value without a JSON form is a failure";
  EXPECT_EQ(bridge.page_problems().size(), problems_before) << "a failing script is no page problem";

  // An error nobody catches and a rejection nobody handles.
  size_t mark = bridge.event_count();
  script_value(bridge, "main",
               "setTimeout(() => { throw new RangeError('absichtlich'); }, 0); Promise.reject(new Error('unbehandelt'));");
  auto thrown = problem(bridge, "error", mark);
  ASSERT_TRUE(thrown);
  EXPECT_NE(thrown->payload.value("message", "").find("absichtlich"), std::string::npos) << thrown->payload.dump();
  auto rejected = problem(bridge, "rejection", mark);
  ASSERT_TRUE(rejected);
  EXPECT_EQ(rejected->payload.value("message", ""), "Error: unbehandelt");

  // The snapshot is the shown page at the window's size, with what the page draws.
  ASSERT_TRUE(bridge.call("main", "window:show").value().ok);
  auto shown = bridge.wait_for_event("forge:window-resized", [](const BridgeEvent& e) { return e.window == "main"; }, 30s);
  ASSERT_TRUE(shown);
  script_value(bridge, "main",
               "document.documentElement.style.background = 'rgb(200, 30, 60)';"
               "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));");
  const auto path = snapshot_path("host-probe-main");
  std::filesystem::remove(path);
  auto snap = bridge.snapshot("main", path);
  ASSERT_TRUE(snap) << snap.error();
  ASSERT_TRUE(snap->ok) << snap->error;
  EXPECT_EQ(snap->value, shown->payload);
  EXPECT_EQ(snap->value, json({{"width", 400}, {"height", 300}}));
  auto png = decode_png(path);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 400);
  EXPECT_EQ(png->height, 300);
  EXPECT_EQ(png->centre, (std::vector<uint8_t>{200, 30, 60}));
  auto relative = bridge.snapshot("main", "relative.png");
  ASSERT_TRUE(relative);
  EXPECT_FALSE(relative->ok);

  // A reload starts a new document (the mark is gone), and its problems are reported again.
  mark = bridge.event_count();
  script_value(bridge, "main", "window.mark = 1; setTimeout(() => location.reload(), 0);");
  ASSERT_TRUE(report(bridge, "main", "hello", mark)) << "the page did not load again";
  ASSERT_TRUE(problem(bridge, "csp", mark)) << "the reloaded page's problems were not reported";
  EXPECT_EQ(script_value(bridge, "main", "return typeof window.mark"), "undefined");
}

}  // namespace
