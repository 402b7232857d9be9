/*
 * Tests Process against programs under /bin. spawn takes a program, an argument list and a working
 * folder, and returns the process or an error text. try_wait reports without blocking whether the
 * process has ended, terminate ends it, and pid gives its id. The child's effects are read from
 * files it writes into a temporary folder. The tests also check that the child is reaped by
 * try_wait or terminate, while dropping the handle leaves it running.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace forge::platform {
namespace {

using namespace std::chrono_literals;
using test::read_file;
using test::TempDir;

// Polls try_wait until the process has ended (at most a few seconds).
bool wait_until_ended(Process& p) {
  // 500 rounds of 10 ms give about five seconds. An error from try_wait ends the loop with false
  // at once.
  for (int i = 0; i < 500; ++i) {
    auto done = p.try_wait();
    if (!done) return false;
    if (*done) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(Process, PassesArgumentsUnchangedAndRunsInTheWorkingFolder) {
  TempDir dir;
  // The folder name contains a blank, so the working folder must reach the child unsplit.
  std::filesystem::create_directories(dir / "game folder");
  // No shell sees the arguments: blanks, quotes and $ reach the program as they are.
  auto p = Process::spawn("/bin/sh",
                          {"-c", "pwd > out.txt; printf '%s|' \"$@\" >> out.txt", "sh", "--main-pack",
                           "/a path/with \"quotes\"/$HOME.pck"},
                          dir / "game folder");
  ASSERT_TRUE(p) << p.error();
  ASSERT_TRUE(wait_until_ended(*p));
  // pwd writes the folder and a newline. For sh -c the word "sh" fills $0, so "$@" holds just the
  // two later arguments, each printed with '|' after it. A literal $HOME in the output shows that
  // nothing was expanded.
  EXPECT_EQ(read_file(dir / "game folder" / "out.txt"),
            (dir / "game folder").string() + "\n--main-pack|/a path/with \"quotes\"/$HOME.pck|");
}

TEST(Process, InheritsTheEnvironmentButNoOtherDescriptor) {
  TempDir dir;
  // A descriptor without close-on-exec would normally reach the child.
  const int fd = ::open((dir / "held").c_str(), O_CREAT | O_WRONLY, 0600);
  // Numbers 0 to 2 are the standard streams, so this must be a further descriptor. It stays open
  // in the parent until spawn has returned.
  ASSERT_GE(fd, 3);
  ::setenv("FORGE_PROCESS_TEST", "inherited", 1);
  const std::string script = "echo \"$FORGE_PROCESS_TEST\" > env.txt; if [ -e /proc/self/fd/" + std::to_string(fd) +
                             " ]; then echo open; else echo closed; fi > fd.txt";
  auto p = Process::spawn("/bin/sh", {"-c", script}, dir.path());
  ::close(fd);
  ASSERT_TRUE(p) << p.error();
  ASSERT_TRUE(wait_until_ended(*p));
  EXPECT_EQ(read_file(dir / "env.txt"), "inherited\n");
  EXPECT_EQ(read_file(dir / "fd.txt"), "closed\n");
}

TEST(Process, ReportsAProgramOrFolderThatCannotBeUsed) {
  TempDir dir;
  auto missing_program = Process::spawn(dir / "no-such-engine", {}, dir.path());
  ASSERT_FALSE(missing_program);
  // Error 2 is ENOENT. A missing program and a missing working folder are both reported by spawn
  // itself.
  EXPECT_NE(missing_program.error().find("os error 2"), std::string::npos) << missing_program.error();

  auto missing_folder = Process::spawn("/bin/true", {}, dir / "no-such-folder");
  ASSERT_FALSE(missing_folder);
  EXPECT_NE(missing_folder.error().find("os error 2"), std::string::npos) << missing_folder.error();
}

TEST(Process, TryWaitSeesTheEndAndTerminateEndsARunningProcess) {
  TempDir dir;
  auto p = Process::spawn("/bin/sleep", {"30"}, dir.path());
  ASSERT_TRUE(p) << p.error();
  // The call must succeed, and its value false means still running.
  auto running = p->try_wait();
  ASSERT_TRUE(running);
  EXPECT_FALSE(*running);

  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(p->terminate());
  // sleep 30 must end well within five seconds, so terminate does not wait for the program to
  // finish on its own.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  auto ended = p->try_wait();
  ASSERT_TRUE(ended);
  EXPECT_TRUE(*ended);
  // Reaped: the process id no longer names our child.
  EXPECT_EQ(::waitpid(p->pid(), nullptr, WNOHANG), -1);
}

TEST(Process, TerminateCountsAnEndedProcessAsTerminated) {
  TempDir dir;
  // Ended but not yet looked at (still a zombie).
  auto zombie = Process::spawn("/bin/true", {}, dir.path());
  ASSERT_TRUE(zombie);
  siginfo_t info{};
  // WNOWAIT reports the exit but leaves the zombie in place. Calling terminate twice shows that
  // repeating it on an ended process still succeeds.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(zombie->pid()), &info, WEXITED | WNOWAIT), 0);  // ended, left unreaped
  EXPECT_TRUE(zombie->terminate());
  EXPECT_TRUE(zombie->terminate());

  // Ended and already reaped by try_wait.
  auto reaped = Process::spawn("/bin/true", {}, dir.path());
  ASSERT_TRUE(reaped);
  ASSERT_TRUE(wait_until_ended(*reaped));
  // After try_wait has reaped the process, terminate still succeeds and a later try_wait still
  // reports the end.
  EXPECT_TRUE(reaped->terminate());
  auto done = reaped->try_wait();
  ASSERT_TRUE(done);
  EXPECT_TRUE(*done);
}

TEST(Process, DroppingTheHandleLeavesTheProcessRunning) {
  TempDir dir;
  int pid = -1;
  {
    auto p = Process::spawn("/bin/sleep", {"30"}, dir.path());
    ASSERT_TRUE(p);
    pid = p->pid();
    // A moved handle keeps the same pid. When both handles go out of scope, the process is neither
    // killed nor reaped.
    Process moved = std::move(*p);
    EXPECT_EQ(moved.pid(), pid);
  }
  std::this_thread::sleep_for(50ms);
  // WNOHANG returning 0 means the child is still ours and still running.
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "the child should still run";
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace
}  // namespace forge::platform
