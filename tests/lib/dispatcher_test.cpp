/*
 * Tests the command dispatcher by passing platform::Invoke calls to handle_invoke, using a fake
 * host and an App that holds an AppState whose data folder is a temporary directory. The fixture's
 * helpers wrap each call with a ReplyProbe. The call helper expects the answer to exist before
 * handle_invoke returns, while call_and_wait allows up to five seconds for answers that a task
 * gives later. The tests cover which names are routed, the order and wording of argument and state
 * checks, and how several commands act on shared state: install controls, the downloads folder,
 * the installs list, the running-game slot and the startup gate.
 */
#include "lib/dispatcher.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "forge/build_settings.hpp"
#include "platform/call_router.hpp"
#include "self_update/gate.hpp"
#include "state/app_state.hpp"
#include "support/fake_host.hpp"
#include "support/temp_dir.hpp"

namespace forge::lib {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::Answer;
using test::ReplyProbe;

class Dispatcher : public ::testing::Test {
 protected:
  // Tests that use a bare App show what happens without the registration made here.
  void SetUp() override {
    // Commands that touch the downloads folder then work inside the temporary directory, so tests
    // can create and check leftover files there.
    state->data_dir = dir.path();
    app->manage(state);
  }

  // Hands one call to the dispatcher; the probe receives its answer.
  bool dispatch(const std::string& command, json args, const ReplyProbe& probe,
                const platform::AppHandle& target = nullptr) {
    // The window label is always "main", and the probe's reply callback receives the answer.
    platform::Invoke call{command, std::move(args), "main", probe.reply()};
    // When no target is given, the fixture's app is used. The result tells whether the dispatcher
    // knew the name; unknown names give false and no answer.
    return handle_invoke(target ? target : app, std::move(call));
  }

  // A call of an inline command: answered before the dispatcher returns.
  Answer call(const std::string& command, json args = json::object()) {
    ReplyProbe probe;
    EXPECT_TRUE(dispatch(command, std::move(args), probe)) << command;
    // peek does not block, so an answer that a task gives after handle_invoke returns counts as
    // missing here.
    auto answer = probe.peek();
    EXPECT_TRUE(answer.has_value()) << command << " was not answered inline";
    // The placeholder answer lets the test continue and report its other expectations after a
    // failed one.
    return answer.value_or(Answer{false, "<no answer>"});
  }

  // A call of any command, waiting for its answer.
  Answer call_and_wait(const std::string& command, json args = json::object(),
                       const platform::AppHandle& target = nullptr) {
    ReplyProbe probe;
    EXPECT_TRUE(dispatch(command, std::move(args), probe, target)) << command;
    // Five seconds is the longest wait, which covers commands that answer from a task.
    auto answer = probe.wait(5s);
    EXPECT_TRUE(answer.has_value()) << command << " was not answered";
    return answer.value_or(Answer{false, "<no answer>"});
  }

  // Stores a control in the kControlRun state under the map's mutex, as a running install would,
  // and returns it so tests can read what pause or cancel stored.
  std::shared_ptr<install::DownloadControl> register_install(const std::string& id) {
    auto control = std::make_shared<install::DownloadControl>(install::kControlRun);
    std::lock_guard lock(state->download_controls.mutex);
    state->download_controls.value[id] = control;
    return control;
  }

  test::TempDir dir;
  test::FakeHost host;
  std::shared_ptr<platform::App> app = std::make_shared<platform::App>(host);
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
};

// Names must match exactly: different case, an added suffix, a trailing space, an empty name and a
// plugin-style name are all left unhandled.
TEST_F(Dispatcher, NamesOutsideTheTableAreNotHandled) {
  for (const char* name : {"Get_Installs", "GET_INSTALLS", "get_installs2", "get_install", "", "getInstalls",
                           "wait_for_startup ", "plugin:window|show"}) {
    ReplyProbe probe;
    EXPECT_FALSE(dispatch(name, json::object(), probe)) << name;
  }
}

// Types are checked as well as presence: a string for a bool, a number or null for refresh, an
// array for page, a number or false for gameId, and the snake_case key game_id are all rejected.
// The registered control and the .part file show afterwards that no body ran.
TEST_F(Dispatcher, AMissingOrMistypedArgumentIsRejectedBeforeTheBodyRuns) {
  auto control = register_install("moon");
  test::write_file(dir / "downloads" / "moon-1.0.zip.part", "partial");
  struct Case {
    const char* command;
    json args;
    std::string message;
  };
  auto text = [](const char* command, const char* argument) {
    return platform::missing_argument_text(command, argument);
  };
  const Case cases[] = {
      {"logout", json::object(), text("logout", "force")},
      {"get_catalog", json::object(), text("get_catalog", "refresh")},
      {"logout", {{"force", "true"}}, text("logout", "force")},
      {"get_catalog", {{"refresh", 1}}, text("get_catalog", "refresh")},
      {"get_catalog", {{"refresh", nullptr}}, text("get_catalog", "refresh")},
      // Arguments are read in parameter order.
      {"login", json::object(), text("login", "email")},
      {"login", {{"password", "geheim"}}, text("login", "email")},
      {"login", {{"email", "a@b.de"}}, text("login", "password")},
      {"login", {{"email", 1}, {"password", 2}}, text("login", "email")},
      {"open_website", {{"page", json::array()}}, text("open_website", "page")},
      {"claim_game", {{"game_id", "moon"}}, text("claim_game", "gameId")},
      {"pause_install", {{"gameId", 7}}, text("pause_install", "gameId")},
      {"cancel_install", json::object(), text("cancel_install", "gameId")},
      {"install_game", {{"gameId", false}}, text("install_game", "gameId")},
      {"uninstall_game", json::object(), text("uninstall_game", "gameId")},
      {"launch_game", json::object(), text("launch_game", "gameId")},
  };
  for (const Case& c : cases) {
    Answer a = call_and_wait(c.command, c.args);
    EXPECT_FALSE(a.ok) << c.command << " " << c.args.dump();
    EXPECT_EQ(a.payload, c.message) << c.command << " " << c.args.dump();
  }
  // Pins the exact wording of the shared missing-argument text once, so the table above can
  // compare against the helper.
  EXPECT_EQ(text("logout", "force"), "Dem Befehl „logout“ fehlt das Argument „force“ oder es hat den falschen Typ.");
  // Neither the pause nor the cancel body ran.
  EXPECT_EQ(control->load(), install::kControlRun);
  EXPECT_TRUE(std::filesystem::exists(dir / "downloads" / "moon-1.0.zip.part"));
}

// The bare App has no AppState registered. For logout, the missing state is reported even though
// force is also missing, so the state is checked first. wait_for_startup instead needs a
// StartupGate, which is not registered here either.
TEST_F(Dispatcher, HostStateThatIsNotRegisteredIsRejectedWithTheHostsWording) {
  auto bare = std::make_shared<platform::App>(host);
  Answer status = call_and_wait("get_installs", json::object(), bare);
  EXPECT_FALSE(status.ok);
  EXPECT_EQ(status.payload, "Für das Argument „state“ des Befehls „get_installs“ ist kein Zustand „AppState“ registriert.");
  // The state is read before the JSON arguments.
  Answer logout = call_and_wait("logout", json::object(), bare);
  EXPECT_EQ(logout.payload, "Für das Argument „state“ des Befehls „logout“ ist kein Zustand „AppState“ registriert.");
  Answer wait = call_and_wait("wait_for_startup", json::object(), bare);
  EXPECT_FALSE(wait.ok);
  EXPECT_EQ(wait.payload,
            "Für das Argument „gate“ des Befehls „wait_for_startup“ ist kein Zustand „StartupGate“ registriert.");
}

// Two waits are in flight at once, and dispatch returns true for both without blocking. Updating
// does not release them; only Ready does, and both then answer ok with "null".
TEST_F(Dispatcher, WaitForStartupRunsAsATaskAndAnswersNullAtReady) {
  auto gate = std::make_shared<self_update::StartupGate>();
  app->manage(gate);
  ReplyProbe first, second;
  ASSERT_TRUE(dispatch("wait_for_startup", json::object(), first));
  ASSERT_TRUE(dispatch("wait_for_startup", json::object(), second));
  // The dispatcher returned although the gate still holds Checking.
  EXPECT_FALSE(first.wait(100ms).has_value());
  gate->set(self_update::GateState::Updating);
  EXPECT_FALSE(second.wait(100ms).has_value());
  gate->set(self_update::GateState::Ready);
  for (const ReplyProbe* p : {&first, &second}) {
    auto a = p->wait(5s);
    ASSERT_TRUE(a.has_value());
    EXPECT_TRUE(a->ok);
    EXPECT_EQ(a->payload, "null");
  }
  // Ignores any arguments it is given.
  Answer later = call_and_wait("wait_for_startup", {{"extra", 1}});
  EXPECT_TRUE(later.ok);
  EXPECT_EQ(later.payload, "null");
}

// Only the exact pages "reset" and "signup" are accepted; each is appended to build::website_url
// with a slash. Other spellings answer the unknown-page message and open nothing, so the count
// stays at two.
TEST_F(Dispatcher, OpenWebsiteOpensTheTwoPagesAndNothingElse) {
  Answer reset = call("open_website", {{"page", "reset"}});
  EXPECT_TRUE(reset.ok);
  EXPECT_EQ(reset.payload, "null");
  Answer signup = call("open_website", {{"page", "signup"}});
  EXPECT_TRUE(signup.ok);
  EXPECT_EQ(host.opened_urls(), (std::vector<std::string>{std::string(build::website_url) + "/reset",
                                                          std::string(build::website_url) + "/signup"}));
  for (const char* page : {"RESET", "Reset", "signup ", "", "profile"}) {
    Answer a = call("open_website", {{"page", page}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.payload, "Unbekannte Seite.") << page;
  }
  EXPECT_EQ(host.opened_urls().size(), 2u);

  // Makes the host's open fail. The answer is then the browser-failure prefix followed by the
  // host's error text.
  host.fail_open_url("kein Browser eingerichtet");
  Answer failed = call("open_website", {{"page", "reset"}});
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.payload, "Der Browser ließ sich nicht öffnen: kein Browser eingerichtet");
}

// An empty list answers "[]". Entries are written in stored order with camelCase keys, an escaped
// quote, unescaped non-ASCII text and no whitespace, and extra arguments are ignored.
TEST_F(Dispatcher, GetInstallsAnswersTheListAsCompactJson) {
  EXPECT_EQ(call("get_installs").payload, "[]");
  {
    std::lock_guard lock(state->installs.mutex);
    state->installs.value = {
        {"moon", "1.0", "2026-01-02T03:04:05Z", "moon.pck", "3.2.3"},
        {"sun", "v\"2\"", "2026-02-03T04:05:06Z", "Spiele/Sonne ä.pck", "4.3"},
    };
  }
  Answer a = call("get_installs", {{"ignored", true}});
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.payload,
            R"([{"gameId":"moon","version":"1.0","installedAt":"2026-01-02T03:04:05Z","packFile":"moon.pck","runtime":"3.2.3"},)"
            R"({"gameId":"sun","version":"v\"2\"","installedAt":"2026-02-03T04:05:06Z","packFile":"Spiele/Sonne ä.pck","runtime":"4.3"}])");
}

// Unknown ids, a differently cased id and invalid ids all answer ok with null and leave the
// control alone; unlike cancel, pause never reports an invalid id. Only the registered id moves
// the control to kControlPause.
TEST_F(Dispatcher, PauseInstallStoresPauseOnlyForARunningInstall) {
  auto control = register_install("moon");
  for (const char* id : {"sun", "Moon", "not an id", ""}) {
    Answer a = call("pause_install", {{"gameId", id}});
    EXPECT_TRUE(a.ok) << id;
    EXPECT_EQ(a.payload, "null");
  }
  EXPECT_EQ(control->load(), install::kControlRun);
  EXPECT_EQ(call("pause_install", {{"gameId", "moon"}}).payload, "null");
  EXPECT_EQ(control->load(), install::kControlPause);
}

// With a registered control, cancel only stores kControlCancel, and the partial download stays on
// disk.
TEST_F(Dispatcher, CancelInstallOfARunningInstallOnlySignalsIt) {
  auto control = register_install("moon");
  test::write_file(dir / "downloads" / "moon-1.0.zip.part", "partial");
  Answer a = call("cancel_install", {{"gameId", "moon"}});
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.payload, "null");
  EXPECT_EQ(control->load(), install::kControlCancel);
  // The install task removes its own partial file.
  EXPECT_TRUE(std::filesystem::exists(dir / "downloads" / "moon-1.0.zip.part"));
}

// Without a running install, the id is checked first: "Moon 1" is rejected and the file is kept. A
// valid id then deletes the leftover .part file for that game.
TEST_F(Dispatcher, CancelInstallChecksTheIdAndClearsLeftOvers) {
  test::write_file(dir / "downloads" / "moon-1.0.zip.part", "partial");
  Answer bad = call("cancel_install", {{"gameId", "Moon 1"}});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.payload, "Ungültige Spiel-ID: Moon 1");
  EXPECT_TRUE(std::filesystem::exists(dir / "downloads" / "moon-1.0.zip.part"));

  Answer ok = call("cancel_install", {{"gameId", "moon"}});
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.payload, "null");
  EXPECT_FALSE(std::filesystem::exists(dir / "downloads" / "moon-1.0.zip.part"));
}

// The invalid-id message comes before any catalog lookup. The fixture's catalog is empty, so even
// a valid id cannot be claimed.
TEST_F(Dispatcher, ClaimGameChecksTheIdAndTheCatalogFirst) {
  Answer bad = call("claim_game", {{"gameId", "Moon"}});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.payload, "Ungültige Spiel-ID: Moon");
  Answer missing = call("claim_game", {{"gameId", "moon"}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.payload, "Dieses Spiel kann man noch nicht holen.");
}

// With an empty slot, running_game answers null and stop_game is a no-op that answers ok.
TEST_F(Dispatcher, StopAndRunningGameWorkOnTheRunningSlot) {
  EXPECT_EQ(call("running_game").payload, "null");
  Answer idle = call("stop_game");
  EXPECT_TRUE(idle.ok);
  EXPECT_EQ(idle.payload, "null");

  // A real sleep process stands in for a game, so stopping it can be checked at the process level.
  auto process = platform::Process::spawn("/bin/sleep", {"30"}, dir.path());
  ASSERT_TRUE(process) << process.error();
  const int pid = process->pid();
  std::shared_ptr<play::GameProcess> shared(new play::GameProcess{{}, std::move(*process)});
  {
    std::lock_guard lock(state->running.mutex);
    // The system-clock start time is a fixed epoch second, which the expected startedAt string
    // below encodes. The steady-clock start makes elapsedSeconds depend on timing, so only the
    // prefix before that value is compared.
    state->running.value = play::RunningGame{"moon", std::chrono::system_clock::from_time_t(1767323045),
                                             std::chrono::steady_clock::now(), shared};
  }
  Answer info = call("running_game");
  EXPECT_TRUE(info.ok);
  EXPECT_TRUE(info.payload.starts_with(R"({"gameId":"moon","startedAt":"2026-01-02T03:04:05Z","elapsedSeconds":)"))
      << info.payload;

  Answer stopped = call("stop_game");
  EXPECT_TRUE(stopped.ok) << stopped.payload;
  EXPECT_EQ(stopped.payload, "null");
  {
    std::lock_guard lock(shared->lock);
    // Polled under the process lock. An engaged result that is true means the process has ended
    // and was reaped.
    auto ended = shared->process.try_wait();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(*ended);
  }
  // Signal 0 only probes whether the pid still exists; -1 shows that the process is gone.
  EXPECT_EQ(::kill(pid, 0), -1);
  // The slot is left to the exit watcher: the game is still reported, and a second stop is fine.
  EXPECT_TRUE(call("running_game").payload.starts_with(R"({"gameId":"moon",)"));
  EXPECT_EQ(call("stop_game").payload, "null");
}

}  // namespace
}  // namespace forge::lib
