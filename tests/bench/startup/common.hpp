// What the parts of the start-up benchmark share: the clock, medians, the folders of one start
// and the machine's load.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace forge::bench {

using Clock = std::chrono::steady_clock;

inline constexpr const char* kIdentifier = "de.tolvaraforge.app";

inline double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double median(std::vector<double> v);

// A data folder (`root`/share) and a runtime folder (`root`/run) of a start's own; answers the
// environment that points the program at them.
std::vector<std::string> start_folders(const std::filesystem::path& root);

// The load averages of the machine over 1, 5 and 15 minutes, and its cores.
std::string load_average();

// The launcher and its test executable, and the yardstick.
std::filesystem::path launcher_executable();
std::filesystem::path test_executable();
std::filesystem::path bare_executable();

}  // namespace forge::bench
