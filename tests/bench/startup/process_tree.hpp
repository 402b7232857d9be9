// The process tree of a started program, seen through /proc: its processes (the WebKit web and
// network processes included), their proportional memory, and the end of all of them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.hpp"

namespace forge::bench {

struct Proc {
  pid_t pid = 0;
  pid_t ppid = 0;
  std::string name;             // the file name of the program
  unsigned long long start = 0;  // start time in clock ticks since boot: tells a reused pid apart
  char state = '?';
};

std::optional<Proc> read_proc(pid_t pid);

// `root` and all its living descendants, root first.
std::vector<Proc> process_tree(pid_t root);

// Whether a process whose program is named `name` runs below `root`. Cheaper than process_tree:
// it follows the children lists of `root`'s threads instead of reading every process.
bool has_descendant_named(pid_t root, const std::string& name);

// Proportional set size of a process in KiB (0 when it is gone).
uint64_t pss_kib(pid_t pid);

// Ends a started program and everything it started, when it goes out of scope: the program
// first, then what is left of its tree, which came to this process (a child subreaper) and is
// waited for, killed when it does not end by itself in time.
class TreeEnd {
 public:
  explicit TreeEnd(test::ChildProcess& child) : child_(child) {}
  ~TreeEnd();
  TreeEnd(const TreeEnd&) = delete;
  TreeEnd& operator=(const TreeEnd&) = delete;

 private:
  test::ChildProcess& child_;
};

}  // namespace forge::bench
