// Benchmark of the launcher's start (not a test). Measured side by side in one run, the starts of
// the two programs taking turns:
//  - exec to the main window shown: the plain launcher (full pages, against the local shop)
//    against bare-webview, a WebKitGTK window that shows a static page, for three starts:
//    a first start with an empty data folder, a second start (signed in, the catalog in the
//    cache, one game installed), and a first start whose code host answers slowly. "Shown" is
//    seen from outside, the same way for both programs (bench/startup/window_watch.hpp);
//  - the proportional set size of the whole process tree (the program and every descendant, the
//    WebKit web and network processes included) after some idle seconds, in the first two;
//  - the time line of one start of each kind, to see where the time goes (bench/startup/timeline.hpp);
// and then, with a catalog of 500 games, how soon after the catalog's answer reaches the page the
// shop view has drawn its first frame with the new cards (bench/startup/shop_view.hpp).
//
//   startup-bench [--runs N] [--idle SEC] [--games N] [--slow-ms MS] [--only start|render]
//                 [--kind first|second|slow] [--against LAUNCHER]
//
// --kind measures one kind of start only; --against starts another build of the launcher (a copy
// of an earlier tolvara-forge-launcher, say) in the same rounds, so that a change is judged
// against the same load rather than against another run's figures.
//
// Needs an X display, a session bus and a keyring (`make bench` runs it through tests/run-e2e.sh)
// and the local shop's fixed port (run it under flock /tmp/forge-e2e.lock). Every start gets a data
// folder and a runtime folder of its own. Prints a table with the goals; exits non-zero only when
// the measurement itself fails, not when a goal is missed. The machine's load average is printed
// at the start and the end: the figures mean little on a busy machine.
#include <signal.h>
#include <sys/prctl.h>

#include <algorithm>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/core.h>

#include "bench/startup/common.hpp"
#include "bench/startup/process_tree.hpp"
#include "bench/startup/shop_switch.hpp"
#include "bench/startup/shop_view.hpp"
#include "bench/startup/signed_in_folder.hpp"
#include "bench/startup/timeline.hpp"
#include "bench/startup/window_watch.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace forge::bench;
using namespace std::chrono_literals;

constexpr double kStartGoal = 1.2;
constexpr double kSlowStartGoal = 1.5;
constexpr double kMemoryGoal = 1.3;
constexpr double kRenderGoalMs = 100;

// ---------------------------------------------------------------------------------------------
// One start of a program

struct Program {
  std::string label;
  fs::path binary;
};

struct StartSample {
  double shown_s = 0;                           // exec to the window mapped
  std::optional<double> web_process_s;          // exec to the web process seen running
  std::optional<double> decided_s;              // exec to the self-update's outcome line (the launcher only)
  uint64_t pss_kib = 0;                         // whole tree after the idle time
  std::map<std::string, uint64_t> pss_by_name;  // KiB per process name, summed
};

std::expected<StartSample, std::string> measure_start(const Program& program, const std::vector<std::string>& env,
                                                      const fs::path& root, int idle_seconds, WindowWatch& watch) {
  const fs::path output = root / "output.log";
  watch.drain();
  StartSample s;
  const auto started = Clock::now();
  forge::test::ChildProcess child({program.binary.string()}, output, env);
  if (!child.started()) return std::unexpected(fmt::format("{} could not be started", program.binary.string()));
  const TreeEnd end(child);
  const pid_t pid = child.pid();

  // The web process's start and the self-update's outcome, seen from outside between the X events.
  auto look = [&] {
    if (!s.web_process_s && has_descendant_named(pid, "WebKitWebProcess")) s.web_process_s = seconds(Clock::now() - started);
    if (!s.decided_s && forge::test::read_file(output).find("launcher update: ") != std::string::npos)
      s.decided_s = seconds(Clock::now() - started);
    return child.running();
  };
  const auto shown = watch.wait_mapped(pid, started + 60s, look);
  if (!shown) {
    return std::unexpected(fmt::format("{}: no window was shown within 60 s; its output:\n{}", program.label,
                                       child.log_text()));
  }
  s.shown_s = seconds(*shown - started);

  std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
  for (const auto& p : process_tree(pid)) {
    const uint64_t kib = pss_kib(p.pid);
    s.pss_kib += kib;
    s.pss_by_name[p.name] += kib;
  }
  return s;
}

double megabytes(uint64_t kib) { return static_cast<double>(kib) * 1024 / 1e6; }

struct StartFigures {
  std::vector<StartSample> samples;

  double median_of(const std::function<std::optional<double>(const StartSample&)>& part) const {
    std::vector<double> v;
    for (const auto& s : samples) {
      if (auto x = part(s)) v.push_back(*x);
    }
    return median(v);
  }
  double shown_s() const { return median_of([](const StartSample& s) { return s.shown_s; }); }
  double pss_mb() const { return median_of([](const StartSample& s) { return megabytes(s.pss_kib); }); }
  // Median PSS per process name, in MB.
  std::map<std::string, double> pss_by_name_mb() const {
    std::map<std::string, std::vector<double>> all;
    for (const auto& s : samples) {
      for (const auto& [name, kib] : s.pss_by_name) all[name].push_back(megabytes(kib));
    }
    std::map<std::string, double> out;
    for (auto& [name, v] : all) out[name] = median(v);
    return out;
  }
};

// ---------------------------------------------------------------------------------------------
// The three starts

struct Scenario {
  std::string key;                    // folder names
  std::string title;                  // in the table
  std::vector<std::string> shop;      // the local shop's switches
  bool signed_in = false;             // the data folder of a second start
  double goal = kStartGoal;
  bool memory = false;                // measured after the idle time
  StartFigures ours, bare, against;
  std::vector<Mark> timeline;
};

struct Options {
  int runs = 5;
  int idle = 5;
  int games = 500;
  int slow_ms = 2000;
  bool start = true;
  bool render = true;
  std::string kind;  // one kind of start only ("first", "second", "slow"); all when empty
  fs::path against;  // another launcher build started in the same rounds; none when empty
};

std::optional<Options> parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--runs" && has_value) o.runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--idle" && has_value) o.idle = std::max(0, std::atoi(argv[++i]));
    else if (a == "--games" && has_value) o.games = std::max(1, std::atoi(argv[++i]));
    else if (a == "--slow-ms" && has_value) o.slow_ms = std::max(0, std::atoi(argv[++i]));
    else if (a == "--only" && has_value && std::string_view(argv[i + 1]) == "start") o.render = false, ++i;
    else if (a == "--only" && has_value && std::string_view(argv[i + 1]) == "render") o.start = false, ++i;
    else if (a == "--kind" && has_value && std::set<std::string_view>{"first", "second", "slow"}.contains(argv[i + 1]))
      o.kind = argv[++i], o.render = false;
    else if (a == "--against" && has_value) o.against = fs::absolute(argv[++i]);
    else return std::nullopt;
  }
  return o;
}

std::string verdict(bool met) { return met ? "met" : "MISSED"; }

std::string optional_seconds(const std::optional<double>& s) { return s ? fmt::format("{:.3f} s", *s) : "?"; }

// Every start of the scenario, the programs taking turns, one warm-up start each; then one start
// of the test executable for the time line.
std::expected<void, std::string> run_scenario(Scenario& s, const Options& o, const fs::path& work, ShopSwitch& shop,
                                              const SignedInFolder& signed_in, WindowWatch& watch) {
  if (auto ready = shop.use(s.shop); !ready) return std::unexpected(ready.error());
  // Each program with the folder name of its starts and the figures they go to.
  struct Turn {
    Program program;
    std::string folder;
    StartFigures& figures;
  };
  std::vector<Turn> turns{{{"launcher", launcher_executable()}, "ours", s.ours}};
  if (!o.against.empty()) turns.push_back({{"against", o.against}, "against", s.against});
  turns.push_back({{"bare webview", bare_executable()}, "bare", s.bare});
  auto folders = [&](const fs::path& root, bool launcher) -> std::expected<std::vector<std::string>, std::string> {
    if (s.signed_in && launcher) return signed_in.copy_for_start(root);
    return start_folders(root);
  };
  std::cout << fmt::format("startup-bench: {}\n", s.title) << std::flush;
  std::error_code ec;
  for (int round = -1; round < o.runs; ++round) {
    for (auto& turn : turns) {
      const Program* p = &turn.program;
      const bool launcher = &turn.figures != &s.bare;
      const fs::path root = work / fmt::format("{}-{}-{}", s.key, turn.folder, round + 1);
      auto env = folders(root, launcher);
      if (!env) return std::unexpected(env.error());
      const int idle = round >= 0 && s.memory ? o.idle : 0;
      auto sample = measure_start(*p, *env, root, idle, watch);
      if (!sample) return std::unexpected(sample.error());
      fs::remove_all(root, ec);
      if (round < 0) continue;
      turn.figures.samples.push_back(*sample);
      std::string line = fmt::format("  {:<13} run {}: window shown {:.3f} s (web process running {}", p->label,
                                     round + 1, sample->shown_s, optional_seconds(sample->web_process_s));
      if (launcher) line += fmt::format(", update decided {}", optional_seconds(sample->decided_s));
      line += ")";
      if (s.memory) line += fmt::format(", tree PSS {:.1f} MB", megabytes(sample->pss_kib));
      std::cout << line << "\n" << std::flush;
    }
  }
  const fs::path root = work / fmt::format("{}-timeline", s.key);
  auto env = folders(root, true);
  if (!env) return std::unexpected(env.error());
  auto marks = start_timeline(*env, root, watch);
  if (!marks) return std::unexpected("time line: " + marks.error());
  s.timeline = std::move(*marks);
  fs::remove_all(root, ec);
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse(argc, argv);
  if (!options) {
    std::cerr << "usage: startup-bench [--runs N] [--idle SEC] [--games N] [--slow-ms MS] [--only start|render]\n"
                 "                     [--kind first|second|slow] [--against LAUNCHER]\n";
    return 2;
  }
  const Options& o = *options;
  if (!o.against.empty() && !fs::exists(o.against)) {
    std::cerr << "startup-bench: no launcher at " << o.against.string() << "\n";
    return 2;
  }
  // Processes whose parent ends come to this one, so every descendant is waited for.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  signal(SIGPIPE, SIG_IGN);

  const fs::path work = fs::path(FORGE_BINARY_DIR) / "bench-startup";
  std::error_code ec;
  fs::remove_all(work, ec);
  fs::create_directories(work);

  std::cout << "startup-bench: starting the local shop (load average " << load_average() << ")...\n" << std::flush;
  ShopSwitch shop(work);
  if (auto ready = shop.use({}); !ready) {
    std::cerr << "startup-bench: " << ready.error() << "\n";
    return 1;
  }

  std::vector<Scenario> scenarios;
  scenarios.push_back({"first", "first start, empty data folder", {}, false, kStartGoal, true});
  scenarios.push_back({"second", "second start: signed in, catalog cached, one game installed", {}, true, kStartGoal, true});
  scenarios.push_back({"slow", fmt::format("first start, each answer of the code host {} ms late", o.slow_ms),
                       {"--code-host-delay", std::to_string(o.slow_ms)}, false, kSlowStartGoal, false});
  if (!o.kind.empty()) std::erase_if(scenarios, [&](const Scenario& s) { return s.key != o.kind; });
  if (o.start) {
    WindowWatch watch;
    if (!watch.ok()) {
      std::cerr << "startup-bench: no X display (run it through tests/run-e2e.sh)\n";
      return 1;
    }
    if (!fs::exists(test_executable())) {
      std::cerr << "startup-bench: no test executable (configure with -DFORGE_TEST_BRIDGE=ON)\n";
      return 1;
    }
    std::cout << fmt::format(
                     "startup-bench: {} starts of each program per kind of start (one more each to warm up), {} s idle\n"
                     "startup-bench: preparing the data folder of a second start...\n",
                     o.runs, o.idle)
              << std::flush;
    auto signed_in = SignedInFolder::make(work / "signed-in");
    if (!signed_in) {
      std::cerr << "startup-bench: " << signed_in.error() << "\n";
      return 1;
    }
    for (auto& s : scenarios) {
      if (auto done = run_scenario(s, o, work, shop, *signed_in, watch); !done) {
        std::cerr << "startup-bench: " << s.title << ": " << done.error() << "\n";
        return 1;
      }
    }
  }

  RenderOutcome render;
  if (o.render) {
    std::cout << fmt::format("startup-bench: shop view with {} more games, {} launcher starts\n", o.games, o.runs)
              << std::flush;
    for (int run = 1; run <= o.runs && render.skipped.empty(); ++run) {
      const fs::path root = work / fmt::format("render-{}", run);
      auto figure = measure_render(root, o.games, shop, render.skipped);
      if (!figure) {
        std::cerr << "startup-bench: " << figure.error() << "\n";
        return 1;
      }
      fs::remove_all(root, ec);
      if (!*figure) break;
      const auto& f = **figure;
      render.figures.push_back(f);
      std::cout << fmt::format("  shop view     run {}: first {} cards drawn {:.0f} ms after the answer ({}), all {} {:.0f} ms\n",
                               run, f.first_cards, f.total_ms,
                               f.filled ? "they fill the visible part" : "the visible part NOT filled", f.cards, f.all_ms)
                << std::flush;
    }
  }
  shop.stop();
  const std::string load_after = load_average();

  constexpr int kFigure = 66;
  std::cout << "\n" << fmt::format("{:<{}} {:>10} {:>10} {:>7}  {}\n", "figure", kFigure, "ours", "bare", "ratio", "goal");
  if (o.start) {
    for (const auto& s : scenarios) {
      const double t_ours = s.ours.shown_s(), t_bare = s.bare.shown_s();
      std::cout << fmt::format("{:<{}} {:>8.3f} s {:>8.3f} s {:>7.2f}  <= {:.1f}x {}\n",
                               fmt::format("{}: exec to shown (median of {})", s.title, o.runs), kFigure, t_ours, t_bare,
                               t_ours / t_bare, s.goal, verdict(t_ours / t_bare <= s.goal));
      if (!s.against.samples.empty()) {
        const double t_against = s.against.shown_s();
        std::cout << fmt::format("{:<{}} {:>8.3f} s {:>8.3f} s {:>7.2f}\n",
                                 fmt::format("  the same start of {}", o.against.filename().string()), kFigure,
                                 t_against, t_bare, t_against / t_bare);
      }
      if (!s.memory) continue;
      const double m_ours = s.ours.pss_mb(), m_bare = s.bare.pss_mb();
      std::cout << fmt::format("{:<{}} {:>7.1f} MB {:>7.1f} MB {:>7.2f}  <= {:.1f}x {}\n",
                               fmt::format("  process tree PSS after {} s idle (median)", o.idle), kFigure, m_ours,
                               m_bare, m_ours / m_bare, kMemoryGoal, verdict(m_ours / m_bare <= kMemoryGoal));
    }
  }
  if (!render.figures.empty()) {
    // The view counts as drawn when its first frame fills the visible part of the shop.
    const double total = render.median(&RenderFigure::total_ms);
    const bool filled = std::ranges::all_of(render.figures, &RenderFigure::filled);
    std::cout << fmt::format("{:<{}} {:>7.1f} ms {:>10} {:>7}  <= {:.0f} ms {}\n",
                             fmt::format("shop view, {} cards, drawn after answer (median)", render.figures.front().cards),
                             kFigure, total, "-", "-", kRenderGoalMs, verdict(filled && total <= kRenderGoalMs));
    std::cout << fmt::format("{:<{}} {:>7.1f} ms\n", "  every card in the document (median)", kFigure,
                             render.median(&RenderFigure::all_ms));
  } else if (o.render) {
    std::cout << fmt::format("{:<{}} {:>10} {:>10} {:>7}  <= {:.0f} ms skipped: {}\n",
                             fmt::format("shop view with {} games drawn after answer", o.games), kFigure, "-", "-", "-",
                             kRenderGoalMs, render.skipped);
  }

  if (o.start) {
    std::cout << "\nwhere the time and memory go (medians):\n";
    for (const auto& s : scenarios) {
      // Each round's two starts ran one after the other, so their ratio sees the same load.
      std::vector<double> paired;
      for (size_t i = 0; i < s.ours.samples.size() && i < s.bare.samples.size(); ++i)
        paired.push_back(s.ours.samples[i].shown_s / s.bare.samples[i].shown_s);
      std::cout << fmt::format("  {}: median of the rounds' own ratios {:.2f}\n", s.title, median(paired));
      std::cout << fmt::format(
          "    launcher      web process running after {:.3f} s, update decided after {:.3f} s, shown after {:.3f} s\n",
          s.ours.median_of([](const StartSample& x) { return x.web_process_s; }),
          s.ours.median_of([](const StartSample& x) { return x.decided_s; }), s.ours.shown_s());
      std::cout << fmt::format("    bare webview  web process running after {:.3f} s, shown after {:.3f} s\n",
                               s.bare.median_of([](const StartSample& x) { return x.web_process_s; }), s.bare.shown_s());
      if (!s.memory) continue;
      for (const auto* f : {&s.ours, &s.bare}) {
        for (const auto& [name, mb] : f->pss_by_name_mb())
          std::cout << fmt::format("    {:<13}   {:<22} {:>7.1f} MB\n", f == &s.ours ? "launcher" : "bare webview", name, mb);
      }
    }
    for (const auto& s : scenarios) {
      std::cout << fmt::format("\ntime line of one start of the test executable, {} (ms after exec):\n", s.title);
      for (const auto& m : s.timeline) std::cout << fmt::format("  {:>7.0f}  {}\n", m.ms, m.what);
    }
  }
  if (!render.figures.empty()) {
    std::cout << fmt::format(
        "\n  shop view: answer parsed {:.1f} ms, store and view to the first cards in the document {:.1f} ms, "
        "to the next animation frame (style and layout) {:.1f} ms, that frame's rendering {:.1f} ms\n",
        render.median(&RenderFigure::parse_ms), render.median(&RenderFigure::handling_ms),
        render.median(&RenderFigure::to_frame_ms), render.median(&RenderFigure::paint_ms));
  }
  std::cout << "\nload average at the end: " << load_after << "\n";
  return 0;
}
