/*
 * Drives run_update_flow through FakeUpdater and FakeHost and checks every way a start can end.
 * Each test looks at the returned UpdateOutcome, the single "launcher update:" stderr line, the
 * update window, the attempt record and the release of the pages. FlowTest wires app, StartupGate
 * and updater into FlowSteps and fixes the clock at kNow. It also records each account-loop start
 * with the gate state and window presence at that moment. Tests that run the flow twice first
 * replace the updater and gate, since both keep state from the earlier run. One test uses the real
 * host updater against a local HTTPS server.
 */
#include "self_update/flow.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "common/time.hpp"
#include "self_update/attempt.hpp"
#include "self_update/fake_updater.hpp"
#include "support/fake_host.hpp"
#include "support/https_server.hpp"
#include "support/temp_dir.hpp"
#include "support/update_signing.hpp"

namespace forge::test {
namespace {

using self_update::GateState;
using self_update::InstallAttempt;
using self_update::UpdateOutcome;
using Kind = UpdateOutcome::Kind;

// Attempt records written relative to this second (kNow - 100, kNow - 86400) test the one-day
// window without depending on real time.
constexpr uint64_t kNow = 1'700'000'000;

class FixedClock : public Clock {
 public:
  // Always returns kNow, so any timestamp the flow saves equals kNow exactly, as the record checks
  // expect.
  std::chrono::system_clock::time_point now_utc() const override {
    return std::chrono::system_clock::time_point(std::chrono::seconds(kNow));
  }
};

// State captured when the flow starts the account loop: whether the update window still existed
// and what the gate held then.
struct AccountStart {
  bool update_window_open = false;
  GateState gate = GateState::Checking;
};

class FlowTest : public testing::Test {
 public:
  // The data folder is the temporary directory, so the record lands at attempt_file(). The clock
  // is swapped in here and restored in TearDown, so later tests see the real one.
  void SetUp() override {
    host.set_data_dir(dir.path());
    app = std::make_shared<platform::App>(host);
    set_clock_for_tests(&clock);
  }
  void TearDown() override { set_clock_for_tests(nullptr); }

  // Builds FlowSteps from the fixture's current members, so replacing updater or gate before
  // calling run takes effect. The check limit is 1000 ms, and stderr is captured around the whole
  // flow so diagnostics holds exactly what it printed.
  UpdateOutcome run(bool enabled = true, std::chrono::milliseconds stall_limit = std::chrono::milliseconds(200)) {
    self_update::FlowSteps steps;
    steps.app = app;
    steps.gate = gate;
    steps.updater = updater;
    steps.enabled = enabled;
    // A check limit with room for a busy machine; the over-the-limit cases wait well past it.
    steps.timings = {std::chrono::milliseconds(1000), stall_limit};
    // Only records state instead of starting anything, which lets tests check how often and when
    // the loop starts.
    steps.start_account_loop = [this] {
      account_starts.push_back({host.has_window("update"), gate->get()});
    };
    testing::internal::CaptureStderr();
    UpdateOutcome outcome = self_update::run_update_flow(steps);
    diagnostics = testing::internal::GetCapturedStderr();
    return outcome;
  }

  std::filesystem::path attempt_file() const { return dir / "update-attempt.json"; }
  // Writing through serialize_install_attempt makes the file match what the flow itself would
  // produce.
  void write_attempt(const InstallAttempt& a) { write_file(attempt_file(), self_update::serialize_install_attempt(a)); }

  // The pages were released the one right way: account loop once, with no update window left
  // and before Ready; the gate ends Ready.
  void expect_released() {
    // A second start would run two account loops; none would leave the main pages waiting.
    ASSERT_EQ(account_starts.size(), 1u);
    EXPECT_FALSE(account_starts[0].update_window_open);
    // The loop must start while the gate is not yet Ready, yet the gate must end Ready.
    EXPECT_NE(account_starts[0].gate, GateState::Ready);
    EXPECT_EQ(gate->get(), GateState::Ready);
    EXPECT_FALSE(host.has_window("update"));
  }

  TempDir dir;
  FakeHost host;
  platform::AppHandle app;
  std::shared_ptr<self_update::StartupGate> gate = std::make_shared<self_update::StartupGate>();
  std::shared_ptr<FakeUpdater> updater = std::make_shared<FakeUpdater>();
  FixedClock clock;
  std::vector<AccountStart> account_starts;
  std::string diagnostics;
};

// Every path that ends without installing: outcome, line, window, download, record.
TEST_F(FlowTest, OutcomesThatReleaseThePages) {
  // Each case scripts the updater (and may write a record), then states the outcome, the exact
  // stderr line, whether a window was created and whether a download began.
  struct Case {
    std::string name;
    std::function<void(FakeUpdater&, FlowTest&)> script;
    bool enabled;
    UpdateOutcome outcome;
    std::string line;
    bool window_opened;
    bool downloaded;
  };
  const std::vector<Case> cases = {
      {"switched off", [](FakeUpdater&, FlowTest&) {}, false, {Kind::Skipped, ""}, "launcher update: Skipped\n",
       false, false},
      {"check over the limit",
       [](FakeUpdater& u, FlowTest&) {
         // Three seconds is far over the 1000 ms check limit, so the flow gives up with "timeout"
         // although an offer would have come.
         u.check_delay = 3s;
         u.check_result = FakeUpdater::offer("0.3.0");
       },
       true, {Kind::CheckFailed, "timeout"}, "launcher update: CheckFailed(\"timeout\")\n", false, false},
      {"check error",
       [](FakeUpdater& u, FlowTest&) { u.check_result = std::unexpected(std::string("bad \"key\"\\\nnext")); },
       true, {Kind::CheckFailed, "bad \"key\"\\\nnext"},
       "launcher update: CheckFailed(\"bad \\\"key\\\"\\\\\\nnext\")\n", false, false},
      {"no update", [](FakeUpdater&, FlowTest&) {}, true, {Kind::NoUpdate, ""}, "launcher update: NoUpdate\n", false,
       false},
      {"version tried twice within a day",
       [](FakeUpdater& u, FlowTest& t) {
         u.check_result = FakeUpdater::offer("0.3.0");
         // Two attempts 100 s ago is less than a day, so the offered version is skipped before any
         // download.
         t.write_attempt({"0.3.0", 2, kNow - 100});
       },
       true, {Kind::SkippedFailedVersion, "0.3.0"}, "launcher update: SkippedFailedVersion(\"0.3.0\")\n", false,
       false},
      {"no first byte within the stall limit",
       [](FakeUpdater& u, FlowTest&) {
         u.check_result = FakeUpdater::offer("0.3.0");
         // The first chunk arrives after 600 ms, three times the 200 ms stall limit, so waiting
         // for the first byte counts as a stall too.
         u.chunks = {{600ms, 1000}};
       },
       true, {Kind::UpdateFailed, "stalled"}, "launcher update: UpdateFailed(\"stalled\")\n", true, true},
      {"gap between chunks over the stall limit",
       [](FakeUpdater& u, FlowTest&) {
         u.check_result = FakeUpdater::offer("0.3.0");
         // The first chunk comes at once, so only the gap between chunks can trigger the stall.
         u.chunks = {{0ms, 1000}, {600ms, 1000}};
       },
       true, {Kind::UpdateFailed, "stalled"}, "launcher update: UpdateFailed(\"stalled\")\n", true, true},
      {"download error",
       [](FakeUpdater& u, FlowTest&) {
         u.check_result = FakeUpdater::offer("0.3.0");
         u.chunks = {{0ms, 10}};
         u.download_result = std::unexpected(std::string("update signature rejected: bad"));
       },
       true, {Kind::UpdateFailed, "update signature rejected: bad"},
       "launcher update: UpdateFailed(\"update signature rejected: bad\")\n", true, true},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from no record and a fresh updater, gate, host and start list, so nothing
    // carries over between cases.
    std::filesystem::remove(attempt_file());
    updater = std::make_shared<FakeUpdater>();
    gate = std::make_shared<self_update::StartupGate>();
    account_starts.clear();
    host.clear();
    c.script(*updater, *this);

    const UpdateOutcome outcome = run(c.enabled);
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(diagnostics, c.line);
    expect_released();
    EXPECT_EQ(host.created_windows().size(), c.window_opened ? 1u : 0u);
    EXPECT_EQ(updater->downloads.load(), c.downloaded ? 1 : 0);
    EXPECT_EQ(updater->installs.load(), 0);
    // A skipped version keeps its earlier record; every other case here ends before install, so no
    // record may exist.
    if (c.outcome.kind != Kind::SkippedFailedVersion) {
      EXPECT_FALSE(std::filesystem::exists(attempt_file()));
    }
    if (!c.enabled) {
      EXPECT_EQ(updater->checks.load(), 0);
    }
  }
}

TEST_F(FlowTest, AbandonedCheckAndStalledDownloadAreCancelled) {
  updater->check_delay = 5s;
  EXPECT_EQ(run(), (UpdateOutcome{Kind::CheckFailed, "timeout"}));
  // The abandoned check is still running after the flow returns. Polling up to 200 × 5 ms gives it
  // time to see the cancellation.
  for (int i = 0; i < 200 && !updater->check_saw_cancel; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(updater->check_saw_cancel);

  updater = std::make_shared<FakeUpdater>();
  gate = std::make_shared<self_update::StartupGate>();
  account_starts.clear();
  updater->check_result = FakeUpdater::offer("0.3.0");
  // A single chunk after 5 s, far past the 200 ms stall limit.
  updater->chunks = {{5s, 1}};
  EXPECT_EQ(run(), (UpdateOutcome{Kind::UpdateFailed, "stalled"}));
  for (int i = 0; i < 200 && !updater->download_cancelled; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(updater->download_cancelled);
  // The window was opened while the gate held Updating, and destroyed before the release.
  ASSERT_EQ(host.window_calls().size(), 1u);
  EXPECT_EQ(host.window_calls()[0].op, platform::WindowOp::Destroy);
  expect_released();
}

// The real updater against a package host that takes the connection and never finishes the TLS
// handshake: only the flow's 20 s without data end the download (no shorter limit of the
// updater's own comes first). Runs in real time.
TEST_F(FlowTest, AHandshakeThatNeverEndsStallsAfterTwentySeconds) {
  HttpsServer server;
  SilentPort silent;
  // The manifest's signature is valid, so only the package download that never gets data can end
  // the run.
  const SigningKey key = make_signing_key(dir / "keys");
  server.on("GET", "/launcher/latest.json",
            Resp::json(200, update_manifest("0.3.0", silent.url("/pkg", /*https=*/true),
                                            sign_bytes(key, "package", "version:0.3.0"))));
  platform::UpdaterConfig config;
  config.settings.endpoints = {server.url("/launcher/latest.json")};
  config.settings.pubkey = key.public_base64;
  config.current_version = "0.2.0";
  config.user_agent = "TolvaraForgeLauncher/0.2.0";
  config.ca_file = server.ca_file();

  // FlowSteps keeps its defaults for enabled and timings here, so the run measures the flow's own
  // stall limit.
  self_update::FlowSteps steps;
  steps.app = app;
  steps.gate = gate;
  steps.updater = self_update::make_host_updater(config);
  steps.start_account_loop = [this] { account_starts.push_back({host.has_window("update"), gate->get()}); };
  const auto start = std::chrono::steady_clock::now();
  testing::internal::CaptureStderr();
  const UpdateOutcome outcome = self_update::run_update_flow(steps);
  diagnostics = testing::internal::GetCapturedStderr();
  const auto took = std::chrono::steady_clock::now() - start;

  EXPECT_EQ(outcome, (UpdateOutcome{Kind::UpdateFailed, "stalled"}));
  EXPECT_EQ(diagnostics, "launcher update: UpdateFailed(\"stalled\")\n");
  // Taking at least 20 s shows nothing shorter ended the download first; the 30 s ceiling still
  // catches a limit that never fires.
  EXPECT_GE(took, 20s);
  EXPECT_LT(took, 30s);
  EXPECT_EQ(host.created_windows().size(), 1u);
  expect_released();
}

TEST_F(FlowTest, ChunksWithinTheStallLimitNeverStall) {
  updater->check_result = FakeUpdater::offer("0.3.0");
  // Five gaps of 200 ms: 1 s in all, twice the 500 ms limit (which leaves room on a busy machine).
  updater->chunks = {{200ms, 100000}, {200ms, 100000}, {200ms, 100000}, {200ms, 100000}, {200ms, 100000}};
  updater->total = 500000;
  // The limit applies to each gap, not the whole download, so the run reaches Installing.
  EXPECT_EQ(run(true, 500ms), (UpdateOutcome{Kind::Installing, ""}));
  EXPECT_EQ(updater->installs.load(), 1);
}

TEST_F(FlowTest, InstallFailureCountsTheAttempt) {
  updater->check_result = FakeUpdater::offer("0.3.0");
  updater->chunks = {{0ms, 13}};
  updater->download_result = std::string("verified bytes");
  updater->install_result = std::unexpected(std::string("the installer could not be started: Exec format error"));
  write_attempt({"0.3.0", 1, kNow - 60});

  EXPECT_EQ(run(), (UpdateOutcome{Kind::UpdateFailed, "the installer could not be started: Exec format error"}));
  // The downloaded bytes reach install unchanged.
  EXPECT_EQ(updater->installed_package(), "verified bytes");
  // The failed hand-over still counts: attempts goes from 1 to 2 and last becomes kNow.
  EXPECT_EQ(read_file(attempt_file()), "{\"version\":\"0.3.0\",\"attempts\":2,\"last\":1700000000}");
  expect_released();
  ASSERT_EQ(host.window_calls().size(), 1u);
  EXPECT_EQ(host.window_calls()[0].op, platform::WindowOp::Destroy);

  // Two failed hand-overs within a day: the next start skips that version without a download.
  updater = std::make_shared<FakeUpdater>();
  updater->check_result = FakeUpdater::offer("0.3.0");
  gate = std::make_shared<self_update::StartupGate>();
  account_starts.clear();
  EXPECT_EQ(run(), (UpdateOutcome{Kind::SkippedFailedVersion, "0.3.0"}));
  EXPECT_EQ(updater->downloads.load(), 0);
}

TEST_F(FlowTest, InstallerStartedLeavesGateUpdatingAndAccountLoopAlone) {
  updater->check_result = FakeUpdater::offer("0.3.0");
  updater->chunks = {{0ms, 5}};
  EXPECT_EQ(run(), (UpdateOutcome{Kind::Installing, ""}));
  EXPECT_EQ(diagnostics, "launcher update: Installing\n");
  // On Installing the gate stays Updating, the account loop never starts and the update window
  // stays open.
  EXPECT_EQ(gate->get(), GateState::Updating);
  EXPECT_TRUE(account_starts.empty());
  EXPECT_TRUE(host.has_window("update"));
  // The record with the first attempt is already saved when the flow reports Installing.
  EXPECT_EQ(read_file(attempt_file()), "{\"version\":\"0.3.0\",\"attempts\":1,\"last\":1700000000}");
}

TEST_F(FlowTest, FailedRecordSaveStillInstalls) {
  // The data folder's place is taken by a file: the record cannot be written.
  write_file(dir / "blocker", "x");
  // The data folder would have to be created under a regular file, which fails.
  host.set_data_dir(dir / "blocker" / "data");
  updater->check_result = FakeUpdater::offer("0.3.0");
  updater->chunks = {{0ms, 5}};
  EXPECT_EQ(run(), (UpdateOutcome{Kind::Installing, ""}));
  EXPECT_EQ(updater->installs.load(), 1);
  EXPECT_NE(diagnostics.find("update attempt not saved: "), std::string::npos) << diagnostics;
  // The save error is printed, and the flow still ends with the Installing line.
  EXPECT_TRUE(diagnostics.ends_with("launcher update: Installing\n")) << diagnostics;
}

TEST_F(FlowTest, NoDataFolderMeansNoRecord) {
  host.set_data_dir(std::unexpected(std::string("no home")));
  write_attempt({"0.3.0", 5, kNow - 10});  // not looked at: there is no path for this run
  updater->check_result = FakeUpdater::offer("0.3.0");
  updater->chunks = {{0ms, 5}};
  updater->install_result = std::unexpected(std::string("failed"));
  EXPECT_EQ(run(), (UpdateOutcome{Kind::UpdateFailed, "failed"}));
  EXPECT_EQ(diagnostics, "launcher update: UpdateFailed(\"failed\")\n");
  // The earlier file is unchanged byte for byte, so the flow neither read nor wrote it.
  EXPECT_EQ(read_file(attempt_file()), self_update::serialize_install_attempt({"0.3.0", 5, kNow - 10}));
}

TEST_F(FlowTest, SkipRuleAndTheRecordThatFollows) {
  struct Case {
    std::string name;
    std::optional<InstallAttempt> previous;
    bool skipped;
    InstallAttempt saved;  // when not skipped
  };
  // A skip needs the same version, two attempts and a last time under 86400 s before kNow. Exactly
  // a day is not skipped, one second short is, and a last time in the future is not treated as
  // recent. Versions compare case-sensitively.
  const std::vector<Case> cases = {
      {"two attempts 100 s ago", InstallAttempt{"0.3.0", 2, kNow - 100}, true, {}},
      {"two attempts exactly a day ago", InstallAttempt{"0.3.0", 2, kNow - 86400}, false, {"0.3.0", 3, kNow}},
      {"two attempts a second short of a day", InstallAttempt{"0.3.0", 2, kNow - 86399}, true, {}},
      {"clock set back", InstallAttempt{"0.3.0", 2, kNow + 100}, false, {"0.3.0", 3, kNow}},
      {"other version, many attempts", InstallAttempt{"0.2.9", 7, kNow - 10}, false, {"0.3.0", 1, kNow}},
      {"versions differ in case", InstallAttempt{"0.3.0-RC", 2, kNow - 10}, false, {"0.3.0-rc", 1, kNow}},
      {"one attempt a minute ago", InstallAttempt{"0.3.0", 1, kNow - 60}, false, {"0.3.0", 2, kNow}},
      {"no record", std::nullopt, false, {"0.3.0", 1, kNow}},
      {"count at its largest", InstallAttempt{"0.3.0", 4294967295u, kNow - 86400}, false, {"0.3.0", 4294967295u, kNow}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(attempt_file());
    if (c.previous) write_attempt(*c.previous);
    // Skipped cases leave saved empty, so the offer falls back to "0.3.0". Otherwise the offer is
    // the saved version, e.g. "0.3.0-rc" against a record for "0.3.0-RC".
    const std::string offered = c.saved.version.empty() ? "0.3.0" : c.saved.version;
    updater = std::make_shared<FakeUpdater>();
    updater->check_result = FakeUpdater::offer(offered);
    updater->chunks = {{0ms, 5}};
    gate = std::make_shared<self_update::StartupGate>();
    account_starts.clear();

    const UpdateOutcome outcome = run();
    if (c.skipped) {
      EXPECT_EQ(outcome, (UpdateOutcome{Kind::SkippedFailedVersion, offered}));
      EXPECT_EQ(updater->downloads.load(), 0);
      // A skip leaves the earlier record exactly as it was.
      EXPECT_EQ(read_file(attempt_file()), self_update::serialize_install_attempt(*c.previous));
    } else {
      EXPECT_EQ(outcome, (UpdateOutcome{Kind::Installing, ""}));
      EXPECT_EQ(self_update::read_install_attempt(attempt_file()), c.saved);
    }
  }
}

TEST_F(FlowTest, ProgressEventsFollowTheLabel) {
  updater->check_result = FakeUpdater::offer("0.3.0");
  updater->total = 50'000'000;
  // 30,000 + 30,000 + 10,000 + 9,930,000 + 40,000,000 bytes: labels 0, 0,1 (twice), 10, 50.
  updater->chunks = {{0ms, 30000}, {0ms, 30000}, {0ms, 10000}, {0ms, 9'930'000}, {0ms, 40'000'000}};
  EXPECT_EQ(run(), (UpdateOutcome{Kind::Installing, ""}));

  const auto events = host.events_named("update-progress");
  std::vector<std::string> payloads;
  for (const auto& e : events) {
    EXPECT_EQ(e.window, std::optional<std::string>("update"));
    payloads.push_back(e.payload);
  }
  // An event is sent only when the label changes. At 30,000 bytes the fraction is 0.0006 with "0",
  // at 60,000 it is 0.0012 with "0,1". At 70,000 it is still "0,1", so no event is sent although
  // the fraction moved. A whole fraction is written as 1.
  EXPECT_EQ(payloads, (std::vector<std::string>{
                          "{\"fraction\":0.0006,\"label\":\"0 von 50 MB\"}",
                          "{\"fraction\":0.0012,\"label\":\"0,1 von 50 MB\"}",
                          "{\"fraction\":0.2,\"label\":\"10 von 50 MB\"}",
                          "{\"fraction\":1,\"label\":\"50 von 50 MB\"}",
                      }));
}

TEST_F(FlowTest, ChunksQueuedBeforeTheEndAreAllHandled) {
  updater->check_result = FakeUpdater::offer("0.3.0");
  // A download that ends at once after many chunks: every chunk still counts.
  for (int i = 0; i < 200; ++i) updater->chunks.push_back({0ms, 100000});
  EXPECT_EQ(run(), (UpdateOutcome{Kind::Installing, ""}));
  const auto events = host.events_named("update-progress");
  ASSERT_FALSE(events.empty());
  // Without a total the fraction is null and the label shows only the count: 200 × 100,000 bytes
  // gives "20 MB".
  EXPECT_EQ(events.back().payload, "{\"fraction\":null,\"label\":\"20 MB\"}");
  EXPECT_EQ(events.size(), 200u);  // 0,1 MB per chunk: every chunk changes the label
}

TEST_F(FlowTest, UpdateWindowFailureIsPrintedAndTheDownloadGoesOn) {
  // The window cannot be created; the failure is printed and the download still runs.
  host.fail_window_creation("no display");
  updater->check_result = FakeUpdater::offer("0.3.0");
  updater->chunks = {{0ms, 5}};
  updater->download_result = std::unexpected(std::string("HTTP status server error (500 Internal Server Error)"));
  EXPECT_EQ(run(), (UpdateOutcome{Kind::UpdateFailed, "HTTP status server error (500 Internal Server Error)"}));
  EXPECT_EQ(diagnostics,
            "update window: no display\n"
            "launcher update: UpdateFailed(\"HTTP status server error (500 Internal Server Error)\")\n");
  EXPECT_EQ(updater->downloads.load(), 1);
  // No window was created, so none is destroyed either.
  EXPECT_TRUE(host.window_calls().empty());
  expect_released();
}

TEST(OutcomeDebugForm, EscapesLikeADebugString) {
  EXPECT_EQ(self_update::outcome_debug_form({Kind::NoUpdate, ""}), "NoUpdate");
  EXPECT_EQ(self_update::outcome_debug_form({Kind::UpdateFailed, "a\tb\x01\x7f\"\\é"}),
            "UpdateFailed(\"a\\tb\\u{1}\\u{7f}\\\"\\\\é\")");
}

}  // namespace
}  // namespace forge::test
