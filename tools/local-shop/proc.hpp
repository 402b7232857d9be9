// Running the helper programs the shop builds its files with (openssl, minisign, the engine).
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace shop {

struct Command {
  std::vector<std::string> argv;                              // argv[0] is looked up in PATH
  std::filesystem::path cwd;                                  // empty: the shop's own
  std::vector<std::pair<std::string, std::string>> env;       // added to (or replacing in) the shop's environment
  std::chrono::seconds timeout{120};
};

// Runs the command with its output captured; succeeds when it exits with 0 in time. A failure
// names the program, the exit status (or the time-out) and the last lines of its output.
std::expected<std::string, std::string> run_command(const Command& command);

}  // namespace shop
