// The single-instance hand-over between two real processes: the second one is this test program
// started again with a filter that runs only the disabled child test below.
#include "platform/linux/single_instance.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <fstream>
#include <optional>
#include <variant>

#include "support/temp_dir.hpp"

// The process environment, copied below into the child's environment so the child sees the same
// variables.
extern char** environ;

namespace {

using forge::platform::InstanceGuard;
using forge::platform::SecondLaunch;
using namespace std::chrono_literals;

// Exit codes of the child: 0 handed over, 3 became the running instance, 4 failed.
int run_second_process(const std::filesystem::path& dir) {
  // The child is this same test binary, found through /proc/self/exe so the path does not depend
  // on how the test was started.
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string filter = "--gtest_filter=InstanceChild.DISABLED_AcquireFromEnvironment";
  const std::string env = "FORGE_TEST_INSTANCE_DIR=" + dir.string();
  std::vector<std::string> env_store;
  // Drops any inherited FORGE_TEST_INSTANCE_DIR, so the appended entry is the only one the child
  // sees; 24 is the length of that prefix including the '='.
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "FORGE_TEST_INSTANCE_DIR=", 24) != 0) env_store.emplace_back(*e);
  env_store.push_back(env);
  std::vector<char*> envp;
  // envp points into the strings of env_store, so env_store has to outlive the spawn call.
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The disabled child test runs only because the filter names it and
  // --gtest_also_run_disabled_tests is given together.
  std::vector<char*> argv = {const_cast<char*>(exe.c_str()), const_cast<char*>(filter.c_str()),
                             const_cast<char*>("--gtest_also_run_disabled_tests"), nullptr};
  pid_t pid = -1;
  // -1 means the spawn failed and -2 that the child did not exit normally (for example it was
  // killed), so neither can be mistaken for the child's own codes 0, 3 or 4.
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

// Runs only in the spawned child, which finds the folder through the environment. Its launch has
// an argument with a space and one with non-ASCII text, so the parent can check that arguments
// arrive byte for byte. It ends with _exit so that its exit code, not gtest's result, tells the
// parent what happened.
TEST(InstanceChild, DISABLED_AcquireFromEnvironment) {
  const char* dir = std::getenv("FORGE_TEST_INSTANCE_DIR");
  ASSERT_NE(dir, nullptr);
  SecondLaunch launch{{"tolvara-forge-launcher", "--zweiter Start", "äöü"}, "/home/spieler/Schreibtisch"};
  auto acquired = InstanceGuard::acquire(dir, launch, 3s);
  // _exit does not flush stdio buffers, so output has to be flushed first.
  std::fflush(stdout);
  if (!acquired) {
    std::fprintf(stderr, "%s\n", acquired.error().c_str());
    _exit(4);
  }
  // A guard means no running instance was reached and the child took the role itself (3);
  // otherwise the launch was handed over (0).
  _exit(std::holds_alternative<InstanceGuard>(*acquired) ? 3 : 0);
}

TEST(SingleInstance, ASecondProcessHandsOverAndEnds) {
  forge::test::TempDir dir;
  auto first = InstanceGuard::acquire(dir.path(), forge::platform::this_launch());
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(std::holds_alternative<InstanceGuard>(*first)) << "the first process must become the running instance";

  std::mutex mutex;
  std::condition_variable cv;
  std::optional<SecondLaunch> received;
  // The callback runs on a thread owned by the guard, so the launch it receives is passed to the
  // test thread through the mutex and the condition variable.
  std::get<InstanceGuard>(*first).serve([&](SecondLaunch launch) {
    std::lock_guard lock(mutex);
    received = std::move(launch);
    cv.notify_all();
  });

  EXPECT_EQ(run_second_process(dir.path()), 0);
  std::unique_lock lock(mutex);
  // The predicate covers a hand-over that was delivered before this wait began, as well as
  // spurious wakeups; five seconds bounds the wait if nothing arrives.
  ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return received.has_value(); }));
  EXPECT_EQ(received->args, (std::vector<std::string>{"tolvara-forge-launcher", "--zweiter Start", "äöü"}));
  EXPECT_EQ(received->cwd, "/home/spieler/Schreibtisch");
}

TEST(SingleInstance, AStaleSocketOfACrashedInstanceDoesNotBlock) {
  forge::test::TempDir dir;
  // What a crashed instance leaves: the lock file and a socket file nobody listens on.
  { std::ofstream(dir / "instance.lock") << ""; }
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, (dir / "instance.sock").c_str());
  // bind creates the socket file on disk, and closing it without listen leaves a file that no one
  // accepts connections on.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);

  // The lock file exists but nobody holds it, so the child must take the lock and get past the
  // dead socket instead of reporting another instance.
  EXPECT_EQ(run_second_process(dir.path()), 3) << "the new process must become the running instance";
  // And once that one is gone, this process can be it too.
  auto guard = InstanceGuard::acquire(dir.path(), forge::platform::this_launch(), 1s);
  ASSERT_TRUE(guard) << guard.error();
  EXPECT_TRUE(std::holds_alternative<InstanceGuard>(*guard));
}

TEST(SingleInstance, ARunningInstanceThatNeverAnswersIsReportedAfterThePatience) {
  forge::test::TempDir dir;
  // Another holder of the lock that never listens.
  int lock = ::open((dir / "instance.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  const auto start = std::chrono::steady_clock::now();
  auto acquired = InstanceGuard::acquire(dir.path(), forge::platform::this_launch(), 300ms);
  // The 300 ms patience has to bound the wait; 3 s leaves room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  ASSERT_TRUE(acquired) << acquired.error();
  ASSERT_TRUE(std::holds_alternative<forge::platform::OtherInstance>(*acquired));
  // The lock is held but no socket answers, so the result is DidNotAnswer and not an error.
  EXPECT_EQ(std::get<forge::platform::OtherInstance>(*acquired), forge::platform::OtherInstance::DidNotAnswer);
  ::close(lock);
}

TEST(SingleInstance, ThisLaunchReadsTheCommandLineAndFolder) {
  auto launch = forge::platform::this_launch();
  ASSERT_FALSE(launch.args.empty());
  // Only the file names are compared, because argv[0] can be a relative path while /proc/self/exe
  // is always absolute.
  EXPECT_EQ(std::filesystem::path(launch.args[0]).filename(),
            std::filesystem::read_symlink("/proc/self/exe").filename());
  EXPECT_EQ(launch.cwd, std::filesystem::current_path().string());
}

}  // namespace
