/*
 * Reads /proc to rebuild the tree below a started program, find a descendant by program name, read
 * proportional memory, and end a program's whole tree when a TreeEnd goes out of scope.
 * process_tree scans every /proc/<pid>/stat and walks living processes breadth-first from the
 * root; reap_tree compares start times so that a pid reused by another process is not killed.
 */
#include "bench/startup/process_tree.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <fmt/core.h>

namespace forge::bench {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The program's file name from its command line: the kernel's own name is cut at 15 characters.
std::string program_name(pid_t pid, std::string fallback) {
  std::ifstream cmdline(fmt::format("/proc/{}/cmdline", pid));
  std::string argv0;
  // cmdline holds NUL-separated arguments, so reading up to the first NUL gives argv0; an empty or
  // unreadable file keeps the fallback.
  if (std::getline(cmdline, argv0, '\0') && !argv0.empty()) return fs::path(argv0).filename().string();
  return fallback;
}

std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator(fmt::format("/proc/{}/task", pid), ec)) {
    std::ifstream in(task.path() / "children");
    for (pid_t child = 0; in >> child;) out.push_back(child);
  }
  return out;
}

}  // namespace

std::optional<Proc> read_proc(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/stat", pid));
  std::string text;
  if (!std::getline(in, text)) return std::nullopt;
  const auto open = text.find('(');
  const auto close = text.rfind(')');
  // The name is cut at the last ')' because the program name itself may contain parentheses or
  // spaces; the fields start two characters later, past ") ".
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  Proc p;
  p.pid = pid;
  p.name = text.substr(open + 1, close - open - 1);
  std::istringstream rest(text.substr(close + 2));
  std::vector<std::string> fields;  // from field 3 (state) on
  for (std::string f; rest >> f;) fields.push_back(f);
  // fields[19] is stat field 22, the start time, so fewer than 20 fields means the line cannot be
  // used.
  if (fields.size() < 20) return std::nullopt;
  p.state = fields[0].empty() ? '?' : fields[0][0];
  p.ppid = static_cast<pid_t>(std::stol(fields[1]));
  p.start = std::stoull(fields[19]);
  return p;
}

std::vector<Proc> process_tree(pid_t root) {
  std::map<pid_t, std::vector<Proc>> children;
  std::optional<Proc> top;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    auto p = read_proc(static_cast<pid_t>(std::stol(name)));
    if (!p || p->state == 'Z') continue;
    if (p->pid == root) top = p;
    children[p->ppid].push_back(*p);
  }
  std::vector<Proc> tree;
  if (!top) return tree;
  tree.push_back(*top);
  // tree grows while it is walked, so the index loop also visits each child it appends,
  // breadth-first.
  for (size_t i = 0; i < tree.size(); ++i) {
    for (const auto& c : children[tree[i].pid]) tree.push_back(c);
  }
  for (auto& p : tree) p.name = program_name(p.pid, p.name);
  return tree;
}

bool has_descendant_named(pid_t root, const std::string& name) {
  std::vector<pid_t> todo = children_of(root);
  for (size_t i = 0; i < todo.size(); ++i) {
    if (program_name(todo[i], "") == name) return true;
    for (pid_t c : children_of(todo[i])) todo.push_back(c);
  }
  return false;
}

uint64_t pss_kib(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/smaps_rollup", pid));
  for (std::string line; std::getline(in, line);) {
    // The Pss value is in kB; stoull skips the leading spaces and stops at the unit.
    if (line.rfind("Pss:", 0) == 0) return std::stoull(line.substr(4));
  }
  return 0;
}

namespace {

bool same_process_alive(const Proc& p) {
  auto now = read_proc(p.pid);
  return now && now->start == p.start && now->state != 'Z';
}

void reap_tree(const std::vector<Proc>& tree) {
  const auto until = std::chrono::steady_clock::now() + 5s;
  for (const auto& p : tree) {
    if (p.pid == tree.front().pid) continue;
    while (same_process_alive(p) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
    if (same_process_alive(p)) kill(p.pid, SIGKILL);
    // Up to 250 tries of 20 ms, about 5 s, to reap the process; ECHILD means it is not a child of
    // this process, so there is nothing to wait for.
    for (int i = 0; i < 250; ++i) {
      const pid_t got = waitpid(p.pid, nullptr, WNOHANG);
      if (got == p.pid || (got < 0 && errno == ECHILD)) break;
      std::this_thread::sleep_for(20ms);
    }
  }
}

}  // namespace

TreeEnd::~TreeEnd() {
  // The tree is read before the program is stopped, since after that its descendants are
  // reparented and are no longer found below its pid.
  const auto tree = process_tree(child_.pid());
  child_.stop();
  if (!tree.empty()) reap_tree(tree);
}

}  // namespace forge::bench
