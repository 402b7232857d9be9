// The time line of one start, to find where the time goes: one start of the test executable
// (the launcher with its test bridge), seen from outside and from inside its page.
//  - outside, by this process: exec, the web process running, the self-update's outcome line on
//    the launcher's standard error (printed once the update check has answered and the start-up
//    gate stands at Ready), the MapNotify of the main window;
//  - inside, through the test bridge once the window is shown: the page's navigation and resource
//    timing, and what the test executable's page script records on the page's clock: every call
//    of the page (sent, answered) and every event of the core that reached it.
// Both are put on one clock through the page's time origin (the system clock) against the
// system clock at exec.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/startup/window_watch.hpp"

namespace forge::bench {

struct Mark {
  double ms = 0;  // after exec
  std::string what;
};

// Starts the test executable with `env` (output under `root`), waits for its window and for the
// answers of every call its page made up to then (at most 60 s), and answers the marks in order.
std::expected<std::vector<Mark>, std::string> start_timeline(const std::vector<std::string>& env,
                                                             const std::filesystem::path& root, WindowWatch& watch);

}  // namespace forge::bench
