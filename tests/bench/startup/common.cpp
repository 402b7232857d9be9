/*
 * Shared helpers of the start-up benchmark: a median, per-start data and runtime folders, a load
 * summary read from /proc/loadavg, and the paths of the three executables under the build
 * directory.
 */
#include "bench/startup/common.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include <fmt/core.h>

namespace forge::bench {

namespace fs = std::filesystem;

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  // Odd sizes take the middle value and even sizes the mean of the two middle ones: {3,1,2} gives
  // 2 and {4,1,3,2} gives 2.5; an empty vector gives 0.
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::vector<std::string> start_folders(const fs::path& root) {
  fs::create_directories(root / "share");
  fs::create_directories(root / "run");
  ::chmod((root / "run").c_str(), 0700);
  return {"XDG_DATA_HOME=" + (root / "share").string(), "XDG_RUNTIME_DIR=" + (root / "run").string()};
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  double one = 0, five = 0, fifteen = 0;
  if (!(in >> one >> five >> fifteen)) return "?";
  return fmt::format("{:.2f} {:.2f} {:.2f} on {} cores", one, five, fifteen, std::thread::hardware_concurrency());
}

fs::path launcher_executable() { return fs::path(FORGE_BINARY_DIR) / "tolvara-forge-launcher"; }
fs::path test_executable() { return fs::path(FORGE_BINARY_DIR) / "tolvara-forge-launcher-test"; }
fs::path bare_executable() { return fs::path(FORGE_BINARY_DIR) / "tests/bare-webview"; }

}  // namespace forge::bench
