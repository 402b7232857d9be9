/*
 * Checks the task helpers. spawn_task runs a body on a new thread named after the task. fatal and
 * an escaping exception end the process with their message. run_blocking turns a thrown exception
 * into an error string. WakeSignal keeps at most one pending wake. The watch channel lets
 * receivers wait for changes and ends their waits once the sender is destroyed. Time-outs are set
 * well above the expected waits so a busy machine does not fail a test.
 */
#include "platform/task.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using forge::platform::WakeSignal;
using forge::platform::WatchReceiver;
using forge::platform::WatchSender;

// pthread_getname_np needs a buffer of at least 16 bytes, which is the Linux limit including the
// terminator; 32 bytes is enough.
std::string current_thread_name() {
  char buf[32] = {};
  pthread_getname_np(pthread_self(), buf, sizeof buf);
  return buf;
}

TEST(SpawnTask, RunsBodyOnANamedThread) {
  struct Case {
    std::string name, expected;
  };
  // Worked cut for the last case: "selbst-update-" is 14 bytes, and 'ä' takes bytes 15 and 16 in
  // UTF-8. A 15-byte cut would split it, so the name stops at 14 bytes.
  const Case cases[] = {
      {"account-loop", "account-loop"},
      {"a-very-long-task-name", "a-very-long-tas"},  // cut to 15 bytes
      {"selbst-update-ärger", "selbst-update-"},     // not inside a character
  };
  for (const auto& c : cases) {
    std::promise<std::pair<std::string, std::thread::id>> seen;
    auto result = seen.get_future();
    // The promise carries the name and thread id out of the body, and the bounded future wait
    // stops the test if the body never runs.
    forge::platform::spawn_task(c.name, [&] { seen.set_value({current_thread_name(), std::this_thread::get_id()}); });
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    const auto [name, id] = result.get();
    EXPECT_EQ(name, c.expected);
    // The body must run on a new thread, not inline on the caller's.
    EXPECT_NE(id, std::this_thread::get_id());
  }
}

TEST(TaskDeathTest, EscapingExceptionIsFatal) {
  // The threadsafe style runs the death test in a freshly started process, which is required once
  // spawn_task has created threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The sleep keeps the death-test child alive until the exception on the task thread ends the
  // process with its message on stderr.
  EXPECT_DEATH(
      {
        forge::platform::spawn_task("thrower", [] { throw std::runtime_error("kaputt"); });
        std::this_thread::sleep_for(10s);
      },
      "kaputt");
}

TEST(TaskDeathTest, FatalWritesMessageAndAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(forge::platform::fatal("Tolvara Forge konnte nicht gestartet werden: x"),
               "Tolvara Forge konnte nicht gestartet werden: x\n");
}

TEST(RunBlocking, ValueOrInternalError) {
  EXPECT_EQ(forge::platform::run_blocking([] { return 42; }), 42);
  // The explicit int return type lets the lambda only throw while run_blocking still has a value
  // type to return.
  const auto failed = forge::platform::run_blocking([]() -> int { throw std::runtime_error("boom"); });
  ASSERT_FALSE(failed);
  // The exception's text is kept, with a fixed prefix placed in front of it.
  EXPECT_EQ(failed.error(), "Interner Fehler: boom");
}

TEST(WakeSignal, PendingWakeEndsNextWaitAtOnce) {
  WakeSignal wake;
  wake.notify();
  const auto start = std::chrono::steady_clock::now();
  // A notify with no waiter is stored, so the next wait returns true at once instead of sleeping.
  EXPECT_TRUE(wake.wait_for(10s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);  // not the 10 s, with room for a busy machine
}

TEST(WakeSignal, ManyWakesWhileNotWaitingMakeOne) {
  WakeSignal wake;
  // Ten notifies collapse into one pending wake: the first wait uses it up and the second one
  // times out.
  for (int i = 0; i < 10; ++i) wake.notify();
  EXPECT_TRUE(wake.wait_for(0s));
  EXPECT_FALSE(wake.wait_for(30ms));
}

TEST(WakeSignal, TimesOutWithoutWake) {
  WakeSignal wake;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(wake.wait_for(50ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
  // A huge time-out is no overflow: a wake still ends it.
  wake.notify();
  // The notify came first, so the pending wake ends even a wait of the largest possible duration
  // at once.
  EXPECT_TRUE(wake.wait_for(std::chrono::steady_clock::duration::max()));
}

TEST(WakeSignal, WakeFromAnotherThreadEndsAWait) {
  WakeSignal wake;
  std::thread giver([&] {
    std::this_thread::sleep_for(30ms);
    wake.notify();
  });
  EXPECT_TRUE(wake.wait_for(10s));
  giver.join();
}

TEST(WakeSignal, NoWakeIsLostInPingPong) {
  // Each side gives exactly one wake per round and waits for the other's; a wake lost between a
  // check and a wait would leave a side waiting until its time-out.
  WakeSignal ping, pong;
  constexpr int kRounds = 2000;
  // Atomic because both threads add to it.
  std::atomic<int> timeouts{0};
  std::thread other([&] {
    for (int i = 0; i < kRounds; ++i) {
      if (!ping.wait_for(5s)) ++timeouts;
      pong.notify();
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    ping.notify();
    if (!pong.wait_for(5s)) ++timeouts;
  }
  other.join();
  EXPECT_EQ(timeouts.load(), 0);
}

// A small state enum used as the watched value.
enum class Gate : uint8_t { Checking, Updating, Ready };

TEST(Watch, ChangeBeforeTheWaitIsNotMissed) {
  WatchSender<Gate> sender(Gate::Checking);
  auto rx = sender.subscribe();
  // borrow_and_update marks the current value as seen, so changed() reports only sends that come
  // after it.
  EXPECT_EQ(rx.borrow_and_update(), Gate::Checking);
  // The value is checked, then changes before the reader starts waiting.
  sender.send(Gate::Ready);
  // The send came after the last seen value, so changed() returns true without blocking.
  EXPECT_TRUE(rx.changed());
  EXPECT_EQ(rx.borrow_and_update(), Gate::Ready);
  EXPECT_EQ(sender.get(), Gate::Ready);
}

TEST(Watch, SubscriberSeesOnlyLaterChanges) {
  WatchSender<Gate> sender(Gate::Checking);
  sender.send(Gate::Updating);  // stored without any reader
  auto rx = sender.subscribe();
  // A new receiver starts with the current value already counted as seen, so the following
  // changed() blocks until a later send; the 50 ms timeout shows that it is still waiting.
  EXPECT_EQ(rx.get(), Gate::Updating);
  std::promise<bool> done;
  auto result = done.get_future();
  std::thread waiter([&] { done.set_value(rx.changed()); });
  EXPECT_EQ(result.wait_for(50ms), std::future_status::timeout);
  sender.send(Gate::Ready);
  ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(result.get());
  waiter.join();
}

TEST(Watch, AllWaitersAreWoken) {
  WatchSender<Gate> sender(Gate::Checking);
  constexpr int kWaiters = 4;
  std::vector<std::promise<Gate>> seen(kWaiters);
  std::vector<std::thread> threads;
  std::atomic<int> subscribed{0};
  for (int i = 0; i < kWaiters; ++i) {
    threads.emplace_back([&, i] {
      auto rx = sender.subscribe();
      ++subscribed;
      // Checking stands in for changed() returning false, which would then fail the expectation of
      // Ready.
      seen[i].set_value(rx.changed() ? rx.get() : Gate::Checking);
    });
  }
  while (subscribed.load() < kWaiters) std::this_thread::sleep_for(1ms);
  sender.send(Gate::Ready);
  for (auto& p : seen) {
    auto f = p.get_future();
    ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(f.get(), Gate::Ready);
  }
  for (auto& t : threads) t.join();
}

TEST(Watch, WriterGoneEndsWaits) {
  auto sender = std::make_unique<WatchSender<Gate>>(Gate::Checking);
  auto rx = sender->subscribe();
  std::promise<bool> done;
  auto result = done.get_future();
  std::thread waiter([&] { done.set_value(rx.changed()); });
  EXPECT_EQ(result.wait_for(30ms), std::future_status::timeout);
  // Destroying the sender ends the blocked changed() call with false.
  sender.reset();
  ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(result.get());
  waiter.join();
  EXPECT_FALSE(rx.changed());  // stays ended, without blocking
}

TEST(Watch, LastChangeIsSeenBeforeTheEnd) {
  auto sender = std::make_unique<WatchSender<Gate>>(Gate::Checking);
  auto rx = sender->subscribe();
  sender->send(Gate::Ready);
  sender.reset();
  // A change sent before the sender was destroyed is still reported once; only after that does
  // changed() return false.
  EXPECT_TRUE(rx.changed());
  EXPECT_EQ(rx.get(), Gate::Ready);
  EXPECT_FALSE(rx.changed());
}

}  // namespace
