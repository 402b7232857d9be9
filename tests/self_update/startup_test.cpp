/*
 * Checks two parts of startup gating against a shared StartupGate. wait_for_startup, run on its
 * own thread by Waiter, must stay blocked until the gate is Ready or its last outside pointer is
 * dropped. focus_existing_instance, given a second launch's arguments and folder, must front only
 * the window that fits the gate's state, by unminimising, showing and focusing it, and must
 * neither create windows nor open URLs.
 */
#include "self_update/startup.hpp"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "support/fake_host.hpp"

namespace forge::self_update {
namespace {

using namespace std::chrono_literals;
using platform::WindowOp;

// A wait_for_startup running on its own thread, as the dispatcher runs it.
class Waiter {
 public:
  // The thread moves its captured copy of the gate into wait_for_startup instead of keeping it in
  // the lambda, so AnswersWhenTheWriterSideIsGone can drop the pointer the test holds.
  explicit Waiter(std::shared_ptr<StartupGate> gate)
      : thread_([this, gate = std::move(gate)]() mutable {
          wait_for_startup(std::move(gate));
          done_ = true;
        }) {}
  // Joins, so the thread, which writes done_, never outlives the object.
  ~Waiter() {
    if (thread_.joinable()) thread_.join();
  }
  bool done() const { return done_; }
  // Polls done_ every 5 ms until it is set or `limit` passes; a false result after 100 ms is how
  // the tests show that a waiter is still blocked.
  bool finishes_within(std::chrono::milliseconds limit) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    return done_;
  }

 private:
  // Declared before thread_, so it is constructed before the thread that sets it starts.
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST(WaitForStartup, AnswersAtOnceWhenAlreadyReady) {
  auto gate = std::make_shared<StartupGate>();
  gate->set(GateState::Ready);
  Waiter w(gate);
  EXPECT_TRUE(w.finishes_within(2s));
}

// The gate is never set before the waiters start, so its initial state must hold them too; the two
// waiters show that Ready releases each of them, not just one.
TEST(WaitForStartup, WaitersAnswerOnlyAtReadyThroughCheckingAndUpdating) {
  auto gate = std::make_shared<StartupGate>();
  Waiter first(gate);
  Waiter second(gate);
  EXPECT_FALSE(first.finishes_within(100ms));
  gate->set(GateState::Updating);
  EXPECT_FALSE(first.finishes_within(100ms));
  EXPECT_FALSE(second.done());
  // A failed download moves the gate on to Ready.
  gate->set(GateState::Ready);
  EXPECT_TRUE(first.finishes_within(2s));
  EXPECT_TRUE(second.finishes_within(2s));
}

TEST(WaitForStartup, AnswersWhenTheWriterSideIsGone) {
  auto gate = std::make_shared<StartupGate>();
  Waiter w(gate);
  EXPECT_FALSE(w.finishes_within(100ms));
  // The waiter must not keep the writer side alive itself.
  gate.reset();
  EXPECT_TRUE(w.finishes_within(2s));
}

struct SecondLaunchCase {
  const char* name;
  std::optional<GateState> gate;  // nullopt: no gate registered yet
  std::vector<std::string> windows;
  std::optional<std::string> fronted;  // window that gets unminimise, show, focus
};

// Lets gtest name a failing case by `name` rather than by the struct's bytes.
void PrintTo(const SecondLaunchCase& c, std::ostream* os) { *os << c.name; }

class SecondLaunch : public ::testing::TestWithParam<SecondLaunchCase> {};

TEST_P(SecondLaunch, FrontsTheWindowThatFitsTheGate) {
  const SecondLaunchCase& c = GetParam();
  test::FakeHost host;
  for (const auto& w : c.windows) host.add_window(w);
  auto app = std::make_shared<platform::App>(host);
  if (c.gate) {
    auto gate = std::make_shared<StartupGate>();
    gate->set(*c.gate);
    app->manage(gate);
  }

  // The arguments name a pack and a URL, and the folder is not this process's own; the checks
  // below show that none of them is used.
  focus_existing_instance(app, {"--main-pack", "evil.pck", "forge://app/x"}, "/somewhere/else");

  std::vector<test::WindowCall> expected;
  if (c.fronted)
    expected = {{*c.fronted, WindowOp::Unminimize}, {*c.fronted, WindowOp::Show}, {*c.fronted, WindowOp::SetFocus}};
  const auto calls = host.window_calls();
  ASSERT_EQ(calls.size(), expected.size());
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].label, expected[i].label);
    EXPECT_EQ(calls[i].op, expected[i].op);
  }
  // Nothing of the second launch's command line is acted on.
  EXPECT_TRUE(host.created_windows().empty());
  EXPECT_TRUE(host.opened_urls().empty());
}

// Checking fronts nothing, Updating fronts the update window, and Ready or no gate fronts main; a
// missing target window means no call at all.
INSTANTIATE_TEST_SUITE_P(
    Gate, SecondLaunch,
    ::testing::Values(
        SecondLaunchCase{"checking_touches_nothing", GateState::Checking, {"main"}, std::nullopt},
        SecondLaunchCase{"updating_fronts_update", GateState::Updating, {"main", "update"}, "update"},
        SecondLaunchCase{"updating_without_update_window", GateState::Updating, {"main"}, std::nullopt},
        SecondLaunchCase{"ready_fronts_main", GateState::Ready, {"main", "update"}, "main"},
        SecondLaunchCase{"ready_without_main_window", GateState::Ready, {}, std::nullopt},
        SecondLaunchCase{"no_gate_yet_fronts_main", std::nullopt, {"main"}, "main"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace forge::self_update
