// launch_game through the dispatcher with a stand-in engine (a shell script that records how it
// was started), and the exit watcher that follows: the order of the checks, the command line,
// the slot, the window, the queued sessions and the events.
#include "play/launch.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "account/queue.hpp"
#include "account/service.hpp"
#include "account/store.hpp"
#include "common/time.hpp"
#include "lib/dispatcher.hpp"
#include "play/exit_watcher.hpp"
#include "state/app_state.hpp"
#include "support/fake_host.hpp"
#include "support/temp_dir.hpp"

namespace forge::play {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// The wall clock stands at 10:00:00.700 UTC; the monotonic clock runs.
class StartClock : public Clock {
 public:
  std::chrono::system_clock::time_point now_utc() const override {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1714557600) + 700ms);  // 2024-05-01T10:00:00.7Z
  }
};

// Records its arguments and folder, then runs for as many seconds as the file `seconds` beside it says.
constexpr const char* kEngineScript = R"sh(#!/bin/sh
echo $$ > launched.pid
pwd > launched.cwd
printf '%s\n' "$#" "$@" > launched.args
exec sleep "$(cat "$(dirname "$0")/seconds")"
)sh";

// A data folder with one installed game ("moon", owned), an open account whose events reach the
// fake host, and the host's main window.
class Rig {
 public:
  Rig() {
    // A data folder whose path holds blanks: the pack still reaches the engine as one argument.
    state->data_dir = dir / "Tolvara data" / "de.tolvaraforge.app";
    state->installs.value = {{"moon", "1.0", "2024-04-01T00:00:00Z", "sub dir/moon.pck", "3.2.3"}};
    test::write_file(pack(), "GDPC");
    test::write_file(engine(), kEngineScript);
    ::chmod(engine().c_str(), 0755);
    set_engine_seconds(0);

    // Owned only through a queued add: that counts as in the library.
    auto store = account::open_account_store(state->data_dir, account::AccountInfo{"user1", "a@b.de", "Ana", std::nullopt});
    EXPECT_TRUE(store) << store.error();
    EXPECT_TRUE(account::enqueue_pending(*store, {{account::Pending::Add{"moon", "2024-04-01T00:00:00Z"}}}));
    state->account = std::make_shared<account::AccountService>(nullptr, "https://127.0.0.1:1", "key", nullptr,
                                                               state->data_dir, std::move(*store));
    state->account->app_handle.set(app);
    app->manage(state);
    host.add_window("main");
    holders = app.use_count();
  }

  ~Rig() {
    // Detached watchers hold the application (and through it the host) until they end.
    EXPECT_TRUE(watchers_done(app, holders)) << "an exit watcher did not end";
  }

  static bool watchers_done(const platform::AppHandle& handle, long holders) {
    const auto until = std::chrono::steady_clock::now() + 15s;
    while (handle.use_count() > holders && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    return handle.use_count() <= holders;
  }

  fs::path game_dir() const { return state->data_dir / "games" / "moon"; }
  fs::path pack() const { return game_dir() / "sub dir" / "moon.pck"; }
  fs::path engine() const { return state->data_dir / "runtimes" / "godot-3.2.3" / "godot"; }
  void set_engine_seconds(int s) { test::write_file(engine().parent_path() / "seconds", std::to_string(s)); }

  test::Answer call(const std::string& command, json args = json::object()) {
    test::ReplyProbe probe;
    EXPECT_TRUE(lib::handle_invoke(app, platform::Invoke{command, std::move(args), "main", probe.reply()}));
    auto answer = probe.peek();  // all three run inline
    EXPECT_TRUE(answer.has_value()) << command;
    return answer.value_or(test::Answer{false, "<no answer>"});
  }
  test::Answer launch(const std::string& id = "moon") { return call("launch_game", {{"gameId", id}}); }

  bool slot_filled() {
    std::lock_guard lock(state->running.mutex);
    return state->running.value.has_value();
  }
  std::vector<account::Pending> queue() {
    std::lock_guard lock(state->account->open_account_lock);
    return state->account->open_account ? state->account->open_account->queue : std::vector<account::Pending>{};
  }
  std::vector<account::Pending::Session> sessions() {
    std::vector<account::Pending::Session> out;
    for (const auto& p : queue())
      if (auto* s = std::get_if<account::Pending::Session>(&p.op)) out.push_back(*s);
    return out;
  }
  std::vector<platform::WindowOp> window_ops() const {
    std::vector<platform::WindowOp> ops;
    for (const auto& c : host.window_calls()) ops.push_back(c.op);
    return ops;
  }
  json exited_event() {
    EXPECT_TRUE(host.wait_for_event("game-exited", 1, 15s));
    auto events = host.events_named("game-exited");
    return events.empty() ? json() : json::parse(events.back().payload);
  }
  std::vector<std::string> event_names() const {
    std::vector<std::string> names;
    for (const auto& e : host.events()) names.push_back(e.event);
    return names;
  }
  // Waits for the engine to have written its record of the start.
  std::string launched(const char* what) {
    const fs::path file = game_dir() / (std::string("launched.") + what);
    for (int i = 0; i < 500 && (!fs::exists(file) || fs::file_size(file) == 0); ++i) std::this_thread::sleep_for(10ms);
    return test::read_file(file);
  }

  test::TempDir dir;
  test::FakeHost host;
  std::shared_ptr<platform::App> app = std::make_shared<platform::App>(host);
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  long holders = 0;
};

// Installed before the rig and removed after it, once its watchers have ended.
struct UseStartClock {
  UseStartClock() { set_clock_for_tests(&clock); }
  ~UseStartClock() { set_clock_for_tests(nullptr); }
  StartClock clock;
};

class Launch : public ::testing::Test, private UseStartClock, public Rig {};

TEST_F(Launch, StartsTheEngineWithThePackInTheGameFolderAndTheWatcherRecordsTheRun) {
  test::Answer answer = launch();
  ASSERT_TRUE(answer.ok) << answer.payload;
  const json info = json::parse(answer.payload);
  EXPECT_EQ(info.at("gameId"), "moon");
  EXPECT_EQ(info.at("startedAt"), "2024-05-01T10:00:00Z");
  EXPECT_GE(info.at("elapsedSeconds").get<double>(), 0.0);
  EXPECT_LT(info.at("elapsedSeconds").get<double>(), 1.0);

  // Exactly two arguments, the pack path absolute and whole despite its blanks.
  EXPECT_EQ(launched("args"), "2\n--main-pack\n" + pack().string() + "\n");
  EXPECT_EQ(launched("cwd"), game_dir().string() + "\n");
  EXPECT_EQ(window_ops(), std::vector<platform::WindowOp>{platform::WindowOp::Minimize});

  const json exited = exited_event();
  EXPECT_FALSE(slot_filled());
  EXPECT_EQ(exited.at("gameId"), "moon");
  const double seconds = exited.at("seconds").get<double>();
  EXPECT_GE(seconds, 0.5);  // the first check comes half a second after the start

  // One session from the cut start second, as long as the rounded run.
  const auto queued = sessions();
  ASSERT_EQ(queued.size(), 1u);
  const auto length = std::llround(seconds);
  EXPECT_EQ(queued[0].game_id, "moon");
  EXPECT_EQ(queued[0].kind, account::SessionKind::Play);
  EXPECT_EQ(queued[0].started_at, "2024-05-01T10:00:00Z");
  EXPECT_EQ(queued[0].ended_at, timefmt::format_utc(timefmt::Seconds(std::chrono::seconds(1714557600 + length))));
  EXPECT_NE(test::read_file(state->data_dir / "accounts" / "user1" / "queue.json").find(to_string(queued[0].id)),
            std::string::npos);

  // The entry already counts the new session; the account events come before "game-exited".
  EXPECT_EQ(exited.at("entry").at("gameId"), "moon");
  EXPECT_DOUBLE_EQ(exited.at("entry").at("playtimeMinutes").get<double>(), static_cast<double>(length) / 60.0);
  EXPECT_EQ(exited.at("entry").at("lastPlayedAt"), queued[0].ended_at);
  EXPECT_EQ(event_names(), (std::vector<std::string>{"account-changed", "library-changed", "game-exited"}));
  EXPECT_TRUE(state->account->wake.wait_for(0ms));

  const auto until = std::chrono::steady_clock::now() + 5s;
  while (window_ops().size() < 3 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(window_ops(), (std::vector<platform::WindowOp>{platform::WindowOp::Minimize, platform::WindowOp::Unminimize,
                                                           platform::WindowOp::SetFocus}));
}

TEST_F(Launch, StopGameEndsTheGameAndTheWatcherStillDoesTheRest) {
  EXPECT_EQ(call("stop_game").payload, "null");  // nothing runs
  set_engine_seconds(30);
  ASSERT_TRUE(launch().ok);
  const std::string pid = launched("pid");

  // Any further launch waits for the end of this one.
  EXPECT_EQ(launch().payload, "Es läuft schon ein Spiel.");
  EXPECT_EQ(launch("sun").payload, "Es läuft schon ein Spiel.");
  test::Answer running = call("running_game");
  EXPECT_TRUE(running.ok);
  EXPECT_EQ(json::parse(running.payload).at("gameId"), "moon");

  test::Answer stopped = call("stop_game");
  EXPECT_TRUE(stopped.ok) << stopped.payload;
  EXPECT_EQ(stopped.payload, "null");
  EXPECT_EQ(::kill(std::stoi(pid), 0), -1);  // ended and reaped

  const json exited = exited_event();
  EXPECT_LT(exited.at("seconds").get<double>(), 5.0);
  EXPECT_EQ(sessions().size(), 1u);
  EXPECT_EQ(call("running_game").payload, "null");
  EXPECT_EQ(call("stop_game").payload, "null");
}

TEST_F(Launch, ChecksComeInOrderAndAFailedOneChangesNothing) {
  // Case k breaks its own condition and every later one, so its answer shows that no later
  // check comes first.
  struct Step {
    std::string expected;
    std::function<void(Rig&)> breaks;
  };
  const std::vector<Step> steps = {
      {"Ungültige Spiel-ID: Moon", [](Rig&) {}},
      {"Es läuft schon ein Spiel.",
       [](Rig& t) {
         std::lock_guard lock(t.state->running.mutex);
         t.state->running.value = RunningGame{"sun", {}, {}, nullptr};
       }},
      {"Bitte melde dich zuerst an.",
       [](Rig& t) {
         std::lock_guard lock(t.state->account->open_account_lock);
         t.state->account->open_account.reset();
       }},
      {"Das Spiel ist nicht in deiner Bibliothek.",
       [](Rig& t) {
         std::lock_guard lock(t.state->account->open_account_lock);
         if (t.state->account->open_account) t.state->account->open_account->queue.clear();
       }},
      {"Das Spiel ist nicht installiert.",
       [](Rig& t) {
         std::lock_guard lock(t.state->installs.mutex);
         t.state->installs.value.clear();
       }},
      {"Das Spiel wird gerade installiert.",
       [](Rig& t) {
         std::lock_guard lock(t.state->download_controls.mutex);
         t.state->download_controls.value["moon"] = std::make_shared<install::DownloadControl>(install::kControlRun);
       }},
      {"Spieldateien fehlen. Installiere das Spiel neu.", [](Rig& t) { fs::remove(t.pack()); }},
      {"Spieldateien fehlen. Installiere das Spiel neu.", [](Rig& t) { fs::remove(t.engine()); }},
      {"Spiel konnte nicht gestartet werden: Permission denied (os error 13)",
       [](Rig& t) { ::chmod(t.engine().c_str(), 0644); }},
  };

  for (size_t k = 0; k < steps.size(); ++k) {
    SCOPED_TRACE(steps[k].expected);
    Rig t;
    for (size_t j = std::max<size_t>(k, 1); j < steps.size(); ++j) steps[j].breaks(t);
    const std::vector<account::Pending> before = t.queue();

    test::Answer answer = t.launch(k == 0 ? "Moon" : "moon");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.payload, steps[k].expected);
    {
      std::lock_guard lock(t.state->running.mutex);
      EXPECT_EQ(t.state->running.value.has_value(), k <= 1);  // only the stand-in record of the second case
    }
    EXPECT_TRUE(t.window_ops().empty());
    EXPECT_TRUE(t.host.events().empty());
    EXPECT_EQ(t.queue(), before);
    EXPECT_FALSE(fs::exists(t.game_dir() / "launched.args"));
  }
}

TEST_F(Launch, AFolderInPlaceOfThePackOrTheEngineCountsAsMissing) {
  for (const fs::path& path : {pack(), engine()}) {
    const fs::path aside = path.string() + ".aside";
    fs::rename(path, aside);
    fs::create_directories(path);
    EXPECT_EQ(launch().payload, "Spieldateien fehlen. Installiere das Spiel neu.") << path;
    fs::remove(path);
    fs::rename(aside, path);
  }
  EXPECT_FALSE(slot_filled());
}

TEST_F(Launch, SignedOutAtTheEndNothingIsQueuedAndTheEntryIsNull) {
  // Without a main window the launch succeeds all the same, and nothing is minimised.
  test::FakeHost bare;
  auto bare_app = std::make_shared<platform::App>(bare);
  bare_app->manage(state);
  set_engine_seconds(1);
  test::ReplyProbe probe;
  ASSERT_TRUE(lib::handle_invoke(bare_app, platform::Invoke{"launch_game", {{"gameId", "moon"}}, "main", probe.reply()}));
  ASSERT_TRUE(probe.peek() && probe.peek()->ok) << (probe.peek() ? probe.peek()->payload : "");
  {
    std::lock_guard lock(state->account->open_account_lock);
    state->account->open_account.reset();  // the account loop signed the user out meanwhile
  }

  ASSERT_TRUE(bare.wait_for_event("game-exited", 1, 15s));
  const json exited = json::parse(bare.events_named("game-exited").back().payload);
  EXPECT_EQ(exited.at("gameId"), "moon");
  EXPECT_GT(exited.at("seconds").get<double>(), 0.5);
  EXPECT_TRUE(exited.at("entry").is_null());
  EXPECT_EQ(bare.events().size(), 1u);  // no account event
  EXPECT_FALSE(state->account->wake.wait_for(0ms));
  EXPECT_FALSE(slot_filled());

  EXPECT_TRUE(host.events().empty());
  EXPECT_TRUE(watchers_done(bare_app, 1));
  EXPECT_TRUE(bare.window_calls().empty());
}

TEST_F(Launch, AFailedQueueWriteKeepsTheSessionInMemoryAndEverythingElseHappens) {
  set_engine_seconds(1);
  ASSERT_TRUE(launch().ok);
  // The account folder becomes a file: the queue can no longer be written.
  const fs::path account_dir = state->data_dir / "accounts" / "user1";
  fs::remove_all(account_dir);
  test::write_file(account_dir, "in the way");

  const json exited = exited_event();
  EXPECT_EQ(sessions().size(), 1u);
  EXPECT_EQ(exited.at("entry").at("gameId"), "moon");
  EXPECT_GT(exited.at("entry").at("playtimeMinutes").get<double>(), 0.0);
  EXPECT_EQ(event_names(), (std::vector<std::string>{"account-changed", "library-changed", "game-exited"}));
  EXPECT_EQ(test::read_file(account_dir), "in the way");
}

TEST_F(Launch, AWatcherThatCannotBeStartedTakesTheLaunchBack) {
  set_engine_seconds(30);
  std::string pid;
  const ThreadStarter refuse = [&](std::function<void()>) -> std::expected<void, std::string> {
    pid = launched("pid");  // the game is under way by now
    return std::unexpected(std::string("Resource temporarily unavailable (os error 11)"));
  };
  auto answer = launch_game(app, *state, "moon", refuse);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Spiel konnte nicht gestartet werden: Resource temporarily unavailable (os error 11)");

  // No slot left without a watcher, no game left running unwatched, the window untouched.
  EXPECT_FALSE(slot_filled());
  ASSERT_FALSE(pid.empty());
  EXPECT_EQ(::kill(std::stoi(pid), 0), -1);
  EXPECT_TRUE(window_ops().empty());
  EXPECT_TRUE(host.events().empty());
  set_engine_seconds(0);
  EXPECT_TRUE(launch().ok);  // the next launch is free to go
  EXPECT_EQ(exited_event().at("gameId"), "moon");
}

}  // namespace
}  // namespace forge::play
