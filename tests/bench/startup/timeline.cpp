/*
 * Runs one start of the test executable and answers its marks in milliseconds after exec, sorted
 * by time. The outside marks come from a look callback that runs between X events: a
 * WebKitWebProcess descendant appearing, and the update outcome line in the output file. The shown
 * moment comes from WindowWatch. After that, the page script is polled through the bridge until no
 * call is pending. Page times are then moved onto exec's clock through the page's time origin, and
 * every mark is sorted.
 */
#include "bench/startup/timeline.hpp"

#include <algorithm>
#include <optional>
#include <thread>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "bench/startup/common.hpp"
#include "bench/startup/process_tree.hpp"
#include "support/bridge_client.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace forge::bench {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// What the page knows of its start; null until the test executable's page script is there.
constexpr const char* kPageTimes = R"JS(
  const t = window.__forgeTimeline;
  if (!t) return null;
  const nav = performance.getEntriesByType('navigation')[0];
  return {
    origin: performance.timeOrigin,
    nav: nav ? { received: nav.responseEnd, contentLoaded: nav.domContentLoadedEventStart, load: nav.loadEventStart } : null,
    resources: performance.getEntriesByType('resource').map((e) => ({ name: e.name, end: e.responseEnd })),
    marks: performance.getEntriesByType('mark').map((e) => ({ name: e.name, at: e.startTime })),
    calls: t.calls,
    events: t.events,
    pending: t.calls.filter((c) => c.answered === null).length,
  };
)JS";

constexpr std::string_view kUpdateLine = "launcher update: ";

// The self-update's outcome line in the output, once it is there.
std::optional<std::string> outcome_line(const std::string& output) {
  // A line counts only once its newline has arrived, so a half-written line is never taken. For
  // example, in "a\nlauncher update: ok\n" the prefix sits at 2 and the newline at 21, which gives
  // "launcher update: ok" without the newline.
  const auto at = output.find(kUpdateLine);
  if (at == std::string::npos) return std::nullopt;
  const auto end = output.find('\n', at);
  if (end == std::string::npos) return std::nullopt;
  return output.substr(at, end - at);
}

// Gives milliseconds since the epoch, the same unit as performance.timeOrigin.
double epoch_ms(std::chrono::system_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

// Keeps what follows the last slash, so ".../js/app.js" becomes "app.js". A URL without a slash is
// kept whole, and a trailing slash gives an empty name.
std::string file_name(const std::string& url) {
  const auto slash = url.rfind('/');
  return slash == std::string::npos ? url : url.substr(slash + 1);
}

}  // namespace

std::expected<std::vector<Mark>, std::string> start_timeline(const std::vector<std::string>& env, const fs::path& root,
                                                             WindowWatch& watch) {
  const fs::path output = root / "output.log";
  // Drops queued X events first, so a MapNotify left over from an earlier run cannot be taken for
  // this start.
  watch.drain();
  // Both clocks are read at exec. The steady clock times the outside marks, and the system clock
  // lines up with the page's time origin.
  const auto exec = Clock::now();
  const auto exec_wall = std::chrono::system_clock::now();
  test::ChildProcess launcher({test_executable().string()}, output, env);
  if (!launcher.started()) return std::unexpected("the test executable could not be started");
  const TreeEnd end(launcher);
  std::vector<Mark> marks{{0, "exec"}};
  auto mark = [&](std::string what) { marks.push_back({seconds(Clock::now() - exec) * 1000, std::move(what)}); };

  bool web_process = false, outcome = false;
  // The flags make sure each outside mark is recorded only once. Returning running() lets
  // wait_mapped give up when the program has ended.
  auto look = [&] {
    if (!web_process && has_descendant_named(launcher.pid(), "WebKitWebProcess")) {
      web_process = true;
      mark("web process running");
    }
    if (!outcome) {
      if (auto line = outcome_line(test::read_file(output))) {
        outcome = true;
        mark(fmt::format("update check answered, start-up gate Ready (\"{}\")", *line));
      }
    }
    return launcher.running();
  };
  // The deadline counts from exec, not from now.
  const auto shown = watch.wait_mapped(launcher.pid(), exec + 60s, look);
  if (!shown) return std::unexpected("the test executable showed no window within 60 s:\n" + launcher.log_text());
  marks.push_back({seconds(*shown - exec) * 1000, "main window mapped (shown)"});

  auto connected = test::BridgeClient::connect(root / "run" / kIdentifier / "test-bridge.sock", 30s);
  if (!connected) return std::unexpected("no test bridge: " + connected.error());
  json page;
  // Polls every 100 ms for up to 60 s, and calls look as well so that outside marks seen late are
  // still recorded. If the loop times out while calls are still pending, the last page still gets
  // used, and its unanswered calls are marked as such.
  for (const auto until = Clock::now() + 60s; Clock::now() < until; std::this_thread::sleep_for(100ms)) {
    look();
    auto answer = (*connected)->script("main", kPageTimes);
    if (!answer) return std::unexpected(answer.error());
    if (!answer->ok) return std::unexpected("page script failed: " + answer->error);
    page = answer->value;
    if (page.is_object() && page["pending"].get<int>() == 0) break;
  }
  // A page that is still null after 60 s never had __forgeTimeline.
  if (!page.is_object()) return std::unexpected("the page has no time line (is this the test executable?)");

  // Page times are milliseconds after the page's time origin.
  const double origin = page["origin"].get<double>() - epoch_ms(exec_wall);
  // Values that are not numbers, such as a null navigation field, produce no mark.
  auto at = [&](const json& ms, std::string what) {
    if (ms.is_number()) marks.push_back({origin + ms.get<double>(), std::move(what)});
  };
  // Navigation starts at page time 0, which is the time origin itself.
  at(0, "page: navigation started");
  if (page["nav"].is_object()) {
    at(page["nav"]["received"], "page: index.html received");
    at(page["nav"]["contentLoaded"], "page: its module scripts have run (DOMContentLoaded)");
    at(page["nav"]["load"], "page: load event");
  }
  for (const json& r : page["resources"]) at(r["end"], "page: received " + file_name(r["name"].get<std::string>()));
  for (const json& m : page["marks"]) at(m["at"], "page: " + m["name"].get<std::string>());
  for (const json& e : page["events"]) at(e["at"], fmt::format("event \"{}\" reached the page", e["event"].get<std::string>()));
  for (const json& c : page["calls"]) {
    std::string command = c["command"].get<std::string>();
    if (c["args"].is_object() && !c["args"].empty()) command += " " + c["args"].dump();
    if (!c["answered"].is_number()) {
      at(c["sent"], command + " sent, not answered within 60 s");
      continue;
    }
    // The sent time is given on exec's clock. The duration is answered minus sent, both on the
    // page's clock.
    at(c["answered"], fmt::format("{} answered (sent at {:.0f}, took {:.0f} ms)", command,
                                  origin + c["sent"].get<double>(), c["answered"].get<double>() - c["sent"].get<double>()));
  }
  // A stable sort keeps equal times in insertion order, so outside marks stay ahead of page marks
  // that have the same ms.
  std::stable_sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) { return a.ms < b.ms; });
  return marks;
}

}  // namespace forge::bench
