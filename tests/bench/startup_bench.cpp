// Benchmark of the launcher's start (not a test). Measured side by side in one run, the runs of
// the two programs taking turns:
//  - exec to the main window shown: the plain launcher (full pages, against the local shop)
//    against bare-webview, a WebKitGTK window that shows a static page. "Shown" is seen from
//    outside, the same way for both: an X client watching the root window gets the MapNotify of
//    the program's top-level window (the window whose _NET_WM_PID is the program's process);
//  - the proportional set size of the whole process tree (the program and every descendant, the
//    WebKit web and network processes included) after some idle seconds;
// and then, with a catalog of 500 games, how soon after the catalog's answer reaches the page the
// shop view has drawn its first frame with the new cards (and whether they fill the visible part),
// and the frame that holds every card: in the test executable, its page driven and watched only
// through scripts of the test bridge, once per start (median of the starts).
//
//   startup-bench [--runs N] [--idle SEC] [--games N] [--only start|render]
//
// Needs an X display and a session bus (`make bench` runs it through tests/run-e2e.sh) and the
// local shop's fixed port (run it under flock /tmp/forge-e2e.lock). Every start gets a data folder
// and a runtime folder of its own. Prints a table with the goals; exits non-zero only when the
// measurement itself fails, not when a goal is missed. The machine's load average is printed at
// the start and the end: the figures mean little on a busy machine.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "support/bridge_client.hpp"
#include "support/child_process.hpp"
#include "support/local_shop.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kIdentifier = "de.tolvaraforge.app";
constexpr double kStartGoal = 1.2;
constexpr double kMemoryGoal = 1.3;
constexpr double kRenderGoalMs = 100;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// ---------------------------------------------------------------------------------------------
// Process trees

struct Proc {
  pid_t pid = 0;
  pid_t ppid = 0;
  std::string name;
  unsigned long long start = 0;  // start time in clock ticks since boot: tells a reused pid apart
  char state = '?';
};

std::optional<Proc> read_proc(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/stat", pid));
  std::string text;
  if (!std::getline(in, text)) return std::nullopt;
  const auto open = text.find('(');
  const auto close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  Proc p;
  p.pid = pid;
  p.name = text.substr(open + 1, close - open - 1);
  std::istringstream rest(text.substr(close + 2));
  std::vector<std::string> fields;  // from field 3 (state) on
  for (std::string f; rest >> f;) fields.push_back(f);
  if (fields.size() < 20) return std::nullopt;
  p.state = fields[0].empty() ? '?' : fields[0][0];
  p.ppid = static_cast<pid_t>(std::stol(fields[1]));
  p.start = std::stoull(fields[19]);
  return p;
}

// `root` and all its living descendants, root first.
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
  for (size_t i = 0; i < tree.size(); ++i) {
    for (const auto& c : children[tree[i].pid]) tree.push_back(c);
  }
  // The program's file name from its command line: the kernel's own name is cut at 15 characters.
  for (auto& p : tree) {
    std::ifstream cmdline(fmt::format("/proc/{}/cmdline", p.pid));
    std::string argv0;
    if (std::getline(cmdline, argv0, '\0') && !argv0.empty()) p.name = fs::path(argv0).filename().string();
  }
  return tree;
}

// Proportional set size of a process in KiB (0 when it is gone).
uint64_t pss_kib(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/smaps_rollup", pid));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Pss:", 0) == 0) return std::stoull(line.substr(4));
  }
  return 0;
}

bool same_process_alive(const Proc& p) {
  auto now = read_proc(p.pid);
  return now && now->start == p.start && now->state != 'Z';
}

// Ends what is left of a tree once its root has gone: its processes were handed to this process
// (a child subreaper), which waits for them, killing any that does not end by itself in time.
void reap_tree(const std::vector<Proc>& tree) {
  const auto until = Clock::now() + 5s;
  for (const auto& p : tree) {
    if (p.pid == tree.front().pid) continue;
    while (same_process_alive(p) && Clock::now() < until) std::this_thread::sleep_for(20ms);
    if (same_process_alive(p)) kill(p.pid, SIGKILL);
    for (int i = 0; i < 250; ++i) {
      const pid_t got = waitpid(p.pid, nullptr, WNOHANG);
      if (got == p.pid || (got < 0 && errno == ECHILD)) break;
      std::this_thread::sleep_for(20ms);
    }
  }
}

// Ends a started program and everything it started, when it goes out of scope.
class TreeEnd {
 public:
  explicit TreeEnd(forge::test::ChildProcess& child) : child_(child) {}
  ~TreeEnd() {
    const auto tree = process_tree(child_.pid());
    child_.stop();
    reap_tree(tree);
  }
  TreeEnd(const TreeEnd&) = delete;
  TreeEnd& operator=(const TreeEnd&) = delete;

 private:
  forge::test::ChildProcess& child_;
};

// ---------------------------------------------------------------------------------------------
// Window shown, as an X client sees it

class MapWatcher {
 public:
  MapWatcher() : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    root_ = DefaultRootWindow(display_);
    pid_atom_ = XInternAtom(display_, "_NET_WM_PID", False);
    // Without a window manager the programs' top-level windows are children of the root window,
    // so their MapNotify reaches a client that selected SubstructureNotify there.
    XSelectInput(display_, root_, SubstructureNotifyMask);
    XSync(display_, False);
  }
  ~MapWatcher() {
    if (display_) XCloseDisplay(display_);
  }
  MapWatcher(const MapWatcher&) = delete;
  MapWatcher& operator=(const MapWatcher&) = delete;
  bool ok() const { return display_ != nullptr; }

  // Forgets the events of earlier runs.
  void drain() { XSync(display_, True); }

  // The moment the first top-level window of `pid` was mapped; none when `deadline` passes or
  // `alive` says the program has ended.
  std::optional<Clock::time_point> wait_mapped(pid_t pid, Clock::time_point deadline, const std::function<bool()>& alive) {
    const int fd = ConnectionNumber(display_);
    while (Clock::now() < deadline) {
      while (XPending(display_) > 0) {
        XEvent ev;
        XNextEvent(display_, &ev);
        const auto at = Clock::now();
        if (ev.type == MapNotify && ev.xmap.event == root_ && !ev.xmap.override_redirect &&
            window_pid(ev.xmap.window) == pid)
          return at;
      }
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, 10);
      if (!alive()) return std::nullopt;
    }
    return std::nullopt;
  }

 private:
  std::optional<pid_t> window_pid(Window w) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<pid_t> pid;
    if (XGetWindowProperty(display_, w, pid_atom_, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data && type == XA_CARDINAL && format == 32 && count == 1)
      pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return pid;
  }

  Display* display_;
  Window root_ = 0;
  Atom pid_atom_ = None;
};

// ---------------------------------------------------------------------------------------------
// One start of a program

struct Program {
  std::string label;
  fs::path binary;
};

struct StartSample {
  double shown_s = 0;                         // exec to the window mapped
  std::optional<double> web_process_s;        // exec to the first web process seen
  uint64_t pss_kib = 0;                       // whole tree after the idle time
  std::map<std::string, uint64_t> pss_by_name;  // KiB per process name, summed
};

// A data folder and a runtime folder of a start's own.
std::vector<std::string> fresh_folders(const fs::path& root) {
  fs::create_directories(root / "share");
  fs::create_directories(root / "run");
  ::chmod((root / "run").c_str(), 0700);
  return {"XDG_DATA_HOME=" + (root / "share").string(), "XDG_RUNTIME_DIR=" + (root / "run").string()};
}

std::expected<StartSample, std::string> measure_start(const Program& program, const fs::path& root, int idle_seconds,
                                                      MapWatcher& watcher) {
  const auto env = fresh_folders(root);
  watcher.drain();
  StartSample s;
  const auto started = Clock::now();
  forge::test::ChildProcess child({program.binary.string()}, root / "output.log", env);
  if (!child.started()) return std::unexpected(fmt::format("{} could not be started", program.binary.string()));
  const TreeEnd end(child);
  const pid_t pid = child.pid();

  // The web process's start, seen from outside as well; looked for between the X events.
  auto alive = [&] {
    if (!s.web_process_s) {
      for (const auto& p : process_tree(pid)) {
        if (p.name == "WebKitWebProcess") s.web_process_s = seconds(Clock::now() - started);
      }
    }
    return child.running();
  };
  const auto shown = watcher.wait_mapped(pid, started + 60s, alive);
  if (!shown) {
    return std::unexpected(fmt::format("{}: no window was shown within 60 s; its output:\n{}", program.label,
                                       child.log_text()));
  }
  s.shown_s = seconds(*shown - started);

  std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
  const auto tree = process_tree(pid);
  for (const auto& p : tree) {
    const uint64_t kib = pss_kib(p.pid);
    s.pss_kib += kib;
    s.pss_by_name[p.name] += kib;
  }
  return s;
}

struct StartFigures {
  std::vector<StartSample> samples;
  double shown_s() const {
    std::vector<double> v;
    for (const auto& s : samples) v.push_back(s.shown_s);
    return median(v);
  }
  double pss_mb() const {
    std::vector<double> v;
    for (const auto& s : samples) v.push_back(static_cast<double>(s.pss_kib) * 1024 / 1e6);
    return median(v);
  }
  std::optional<double> web_process_s() const {
    std::vector<double> v;
    for (const auto& s : samples) {
      if (s.web_process_s) v.push_back(*s.web_process_s);
    }
    if (v.empty()) return std::nullopt;
    return median(v);
  }
  // Median PSS per process name, in MB.
  std::map<std::string, double> pss_by_name_mb() const {
    std::map<std::string, std::vector<double>> all;
    for (const auto& s : samples) {
      for (const auto& [name, kib] : s.pss_by_name) all[name].push_back(static_cast<double>(kib) * 1024 / 1e6);
    }
    std::map<std::string, double> out;
    for (auto& [name, v] : all) out[name] = median(v);
    return out;
  }
};

// ---------------------------------------------------------------------------------------------
// The shop view with a large catalog, in the real webview

// How the shop view marks its game cards, and how the sign-in form is found. The page's own
// markup: keep these in step with ui/pages/src/views/.
constexpr const char* kCardSelector = ".shop-grid .shop-card";
constexpr const char* kLoginForm = "form.login-card";

// Page scripts: bodies of async functions in the main window's page, their arguments by name.
constexpr const char* kFormPresent = "return document.querySelector(form + ' input[type=password]') !== null;";

// Arms the measurement. The catalog's answer reaches the page as JSON text that the launcher's
// page bridge parses with the global JSON.parse before the page's own code sees it; wrapping that
// function marks the arrival of the first text that holds `wanted` or more games (the moment the
// answer is handed to the page, before it is parsed). Two moments are timed from there, each to
// the end of the frame that shows it: the first DOM change that alters the number of cards (the
// shop view rendered with the new catalog; whether those cards already fill the visible part of
// the shop is recorded), and the first after which all `wanted` cards are in the document. A
// frame is the next animation frame (its callbacks run before that frame's style, layout and
// paint) and the first task after it the end of its rendering.
constexpr const char* kArm = R"JS(
  const bench = { result: null };
  window.__forgeBench = bench;
  const count = () => document.querySelectorAll(selector).length;
  const parse = JSON.parse;
  JSON.parse = function (text, reviver) {
    const entered = performance.now();
    const value = parse.call(JSON, text, reviver);
    if (bench.arrived === undefined && typeof text === 'string' && text.length > 10000) {
      const games = value && value.value && value.value.games;
      if (Array.isArray(games) && games.length >= wanted) {
        bench.arrived = entered;
        bench.parsed = performance.now();
        bench.before = count();
        JSON.parse = parse;
      }
    }
    return value;
  };
  // Whether the shown cards reach past the bottom of the shop's visible part.
  const filled = () => {
    const cards = document.querySelectorAll(selector);
    const last = cards[cards.length - 1];
    const view = last && last.closest('.scroll');
    return !!view && last.getBoundingClientRect().top >= view.getBoundingClientRect().bottom;
  };
  const finish = () => {
    if (bench.first && bench.first.painted !== undefined && bench.all && bench.all.painted !== undefined)
      bench.result = { arrived: bench.arrived, parsed: bench.parsed, first: bench.first, all: bench.all, cards: count() };
  };
  const afterFrame = (mark) => requestAnimationFrame(() => {
    mark.frame = performance.now();
    setTimeout(() => { mark.painted = performance.now(); finish(); }, 0);
  });
  const observer = new MutationObserver(() => {
    if (bench.arrived === undefined) return;
    const cards = count();
    if (bench.first === undefined && cards !== bench.before) {
      bench.first = { committed: performance.now(), cards, filled: filled() };
      afterFrame(bench.first);
    }
    if (bench.all === undefined && cards >= wanted) {
      bench.all = { committed: performance.now() };
      observer.disconnect();
      afterFrame(bench.all);
    }
  });
  observer.observe(document.body, { childList: true, subtree: true });
  return true;
)JS";

// Fills in the sign-in form as typing would and sends it once the view has taken the input.
constexpr const char* kSignIn = R"JS(
  const f = document.querySelector(form);
  if (!f) return false;
  const fill = (input, value) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  };
  fill(f.querySelector('input[autocomplete=username]'), email);
  fill(f.querySelector('input[type=password]'), password);
  setTimeout(() => f.requestSubmit(), 0);
  return true;
)JS";

constexpr const char* kPoll = R"JS(
  return { result: window.__forgeBench ? window.__forgeBench.result : null,
           cards: document.querySelectorAll(selector).length };
)JS";

struct RenderFigure {
  double total_ms = 0;     // the answer handed to the page to the end of the first frame with its cards
  double parse_ms = 0;     // the answer's JSON text parsed
  double handling_ms = 0;  // parsed to the DOM holding the first cards (store, view, DOM)
  double to_frame_ms = 0;  // to the next animation frame (this WebKit styles and lays out the new cards here)
  double paint_ms = 0;     // that frame's rendering
  double all_ms = 0;       // the answer handed to the page to the end of the frame that holds every card
  size_t first_cards = 0;  // the cards of the first frame
  bool filled = false;     // whether those reach past the bottom of the visible part
  size_t cards = 0;
};

struct RenderOutcome {
  std::vector<RenderFigure> figures;
  std::string skipped;  // why there is no figure, when the harness itself did not fail
  double median(double RenderFigure::* part) const {
    std::vector<double> v;
    for (const auto& f : figures) v.push_back(f.*part);
    return ::median(v);
  }
};

fs::path render_executable() { return fs::path(FORGE_BINARY_DIR) / "tolvara-forge-launcher-test"; }

// The local shop, restarted with or without the many games; each start gets a folder of its own.
class ShopSwitch {
 public:
  ShopSwitch(fs::path root, int games) : root_(std::move(root)), games_(games) {}
  std::expected<void, std::string> use(bool many) {
    if (shop_ && many_ == many) return {};
    shop_.reset();
    std::vector<std::string> extra;
    if (many) extra = {"--many-games", std::to_string(games_)};
    shop_.emplace(root_ / fmt::format("shop-{}", ++starts_), extra);
    many_ = many;
    return shop_->ready();
  }
  void stop() { shop_.reset(); }

 private:
  fs::path root_;
  int games_;
  int starts_ = 0;
  bool many_ = false;
  std::optional<forge::test::LocalShop> shop_;
};

// One measurement, in a launcher of its own. It starts signed out against the small catalog of
// the shop; the shop is then restarted with `games` more. Signing in through the page's form
// shows the shop view with the small catalog and starts a catalog refresh (the sign-in's last
// step), whose answer brings the many games at once. Unexpected only when the harness fails;
// nullopt with `skipped` set when this build cannot be measured.
std::expected<std::optional<RenderFigure>, std::string> measure_render(const fs::path& root, int games, ShopSwitch& shop,
                                                                       std::string& skipped) {
  if (!fs::exists(render_executable())) {
    skipped = "no test executable (configure with -DFORGE_TEST_BRIDGE=ON)";
    return std::nullopt;
  }
  if (auto ready = shop.use(false); !ready) return std::unexpected(ready.error());
  const auto env = fresh_folders(root);
  forge::test::ChildProcess launcher({render_executable().string()}, root / "launcher.log", env);
  if (!launcher.started()) return std::unexpected("the launcher could not be started");
  const TreeEnd end(launcher);
  auto connected = forge::test::BridgeClient::connect(root / "run" / kIdentifier / "test-bridge.sock", 60s);
  if (!connected) return std::unexpected("no test bridge: " + connected.error() + "\n" + launcher.log_text());
  forge::test::BridgeClient& bridge = **connected;
  auto script = [&](const char* body, const json& args) -> std::expected<json, std::string> {
    auto answer = bridge.script("main", body, args);
    if (!answer) return std::unexpected(answer.error());
    if (!answer->ok) return std::unexpected("page script failed: " + answer->error);
    return answer->value;
  };
  auto started = bridge.call("main", "wait_for_startup");
  if (!started || !started->ok) return std::unexpected("the launcher did not start:\n" + launcher.log_text());

  bool form = false;
  for (const auto until = Clock::now() + 30s; !form && Clock::now() < until; std::this_thread::sleep_for(100ms)) {
    auto present = script(kFormPresent, {{"form", kLoginForm}});
    if (!present) return std::unexpected(present.error());
    form = *present == true;
  }
  if (!form) return std::unexpected(fmt::format("the page shows no sign-in form ({})", kLoginForm));

  if (auto ready = shop.use(true); !ready) return std::unexpected(ready.error());
  auto armed = script(kArm, {{"selector", kCardSelector}, {"wanted", games}});
  if (!armed) return std::unexpected(armed.error());
  auto sent = script(kSignIn, {{"form", kLoginForm}, {"email", "demo@tolvara.test"}, {"password", "tolvara-demo"}});
  if (!sent) return std::unexpected(sent.error());

  // The shop view shows the small catalog's cards soon after the sign-in; the many games take
  // one release lookup each in the core before their answer comes.
  size_t cards = 0;
  const auto sent_at = Clock::now();
  for (const auto until = sent_at + 180s; Clock::now() < until; std::this_thread::sleep_for(200ms)) {
    auto polled = script(kPoll, {{"selector", kCardSelector}});
    if (!polled) return std::unexpected(polled.error());
    cards = polled->value("cards", size_t{0});
    if (cards == 0 && Clock::now() > sent_at + 60s)
      return std::unexpected(fmt::format("the page shows no shop cards ({}) after signing in", kCardSelector));
    const json& r = (*polled)["result"];
    if (!r.is_object()) continue;
    RenderFigure f;
    f.parse_ms = r["parsed"].get<double>() - r["arrived"].get<double>();
    const json& first = r["first"];
    f.handling_ms = first["committed"].get<double>() - r["parsed"].get<double>();
    f.to_frame_ms = first["frame"].get<double>() - first["committed"].get<double>();
    f.paint_ms = first["painted"].get<double>() - first["frame"].get<double>();
    f.total_ms = first["painted"].get<double>() - r["arrived"].get<double>();
    f.first_cards = first["cards"].get<size_t>();
    f.filled = first["filled"].get<bool>();
    f.all_ms = r["all"]["painted"].get<double>() - r["arrived"].get<double>();
    f.cards = r["cards"].get<size_t>();
    return f;
  }
  return std::unexpected(
      fmt::format("the shop view never held {} cards ({}); {} at the end", games, kCardSelector, cards));
}

// The load averages of the machine over 1, 5 and 15 minutes.
std::string load_average() {
  std::ifstream in("/proc/loadavg");
  double one = 0, five = 0, fifteen = 0;
  if (!(in >> one >> five >> fifteen)) return "?";
  return fmt::format("{:.2f} {:.2f} {:.2f} on {} cores", one, five, fifteen, std::thread::hardware_concurrency());
}

// ---------------------------------------------------------------------------------------------

struct Options {
  int runs = 5;
  int idle = 5;
  int games = 500;
  bool start = true;
  bool render = true;
};

std::optional<Options> parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--runs" && has_value) o.runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--idle" && has_value) o.idle = std::max(0, std::atoi(argv[++i]));
    else if (a == "--games" && has_value) o.games = std::max(1, std::atoi(argv[++i]));
    else if (a == "--only" && has_value && std::string_view(argv[i + 1]) == "start") o.render = false, ++i;
    else if (a == "--only" && has_value && std::string_view(argv[i + 1]) == "render") o.start = false, ++i;
    else return std::nullopt;
  }
  return o;
}

std::string verdict(bool met) { return met ? "met" : "MISSED"; }

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse(argc, argv);
  if (!options) {
    std::cerr << "usage: startup-bench [--runs N] [--idle SEC] [--games N] [--only start|render]\n";
    return 2;
  }
  const Options& o = *options;
  // Processes whose parent ends come to this one, so every descendant is waited for.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  signal(SIGPIPE, SIG_IGN);

  const fs::path work = fs::path(FORGE_BINARY_DIR) / "bench-startup";
  std::error_code ec;
  fs::remove_all(work, ec);
  fs::create_directories(work);

  std::cout << "startup-bench: starting the local shop (load average " << load_average() << ")...\n" << std::flush;
  ShopSwitch shop(work, o.games);
  if (auto ready = shop.use(false); !ready) {
    std::cerr << "startup-bench: " << ready.error() << "\n";
    return 1;
  }

  const Program ours{"launcher", fs::path(FORGE_BINARY_DIR) / "tolvara-forge-launcher"};
  const Program bare{"bare webview", fs::path(FORGE_BINARY_DIR) / "tests/bare-webview"};
  StartFigures ours_figures, bare_figures;
  if (o.start) {
    MapWatcher watcher;
    if (!watcher.ok()) {
      std::cerr << "startup-bench: no X display (run it through tests/run-e2e.sh)\n";
      return 1;
    }
    std::cout << fmt::format("startup-bench: {} starts of each program (one more each to warm up), {} s idle\n",
                             o.runs, o.idle)
              << std::flush;
    for (int round = -1; round < o.runs; ++round) {
      for (const auto* p : {&ours, &bare}) {
        const fs::path root = work / fmt::format("{}-{}", p == &ours ? "ours" : "bare", round + 1);
        auto sample = measure_start(*p, root, round < 0 ? 0 : o.idle, watcher);
        if (!sample) {
          std::cerr << "startup-bench: " << sample.error() << "\n";
          return 1;
        }
        fs::remove_all(root, ec);
        if (round < 0) continue;
        (p == &ours ? ours_figures : bare_figures).samples.push_back(*sample);
        std::cout << fmt::format("  {:<13} run {}: window shown {:.3f} s (web process from {}), tree PSS {:.1f} MB\n",
                                 p->label, round + 1, sample->shown_s,
                                 sample->web_process_s ? fmt::format("{:.3f} s", *sample->web_process_s) : "?",
                                 static_cast<double>(sample->pss_kib) * 1024 / 1e6)
                  << std::flush;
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

  std::cout << "\n"
            << fmt::format("{:<44} {:>10} {:>10} {:>7}  {}\n", "figure", "ours", "bare", "ratio", "goal");
  if (o.start) {
    const double t_ours = ours_figures.shown_s(), t_bare = bare_figures.shown_s();
    const double m_ours = ours_figures.pss_mb(), m_bare = bare_figures.pss_mb();
    std::cout << fmt::format("{:<44} {:>8.3f} s {:>8.3f} s {:>7.2f}  <= {:.1f}x {}\n",
                             fmt::format("exec to main window shown (median of {})", o.runs), t_ours, t_bare,
                             t_ours / t_bare, kStartGoal, verdict(t_ours / t_bare <= kStartGoal));
    std::cout << fmt::format("{:<44} {:>7.1f} MB {:>7.1f} MB {:>7.2f}  <= {:.1f}x {}\n",
                             fmt::format("process tree PSS after {} s idle (median)", o.idle), m_ours, m_bare,
                             m_ours / m_bare, kMemoryGoal, verdict(m_ours / m_bare <= kMemoryGoal));
  }
  if (!render.figures.empty()) {
    // The view counts as drawn when its first frame fills the visible part of the shop.
    const double total = render.median(&RenderFigure::total_ms);
    const bool filled = std::ranges::all_of(render.figures, &RenderFigure::filled);
    std::cout << fmt::format("{:<44} {:>7.1f} ms {:>10} {:>7}  <= {:.0f} ms {}\n",
                             fmt::format("shop view, {} cards, drawn after answer (median)", render.figures.front().cards),
                             total, "-", "-", kRenderGoalMs, verdict(filled && total <= kRenderGoalMs));
    std::cout << fmt::format("{:<44} {:>7.1f} ms\n", "  every card in the document (median)",
                             render.median(&RenderFigure::all_ms));
  } else if (o.render) {
    std::cout << fmt::format("{:<44} {:>10} {:>10} {:>7}  <= {:.0f} ms skipped: {}\n",
                             fmt::format("shop view with {} games drawn after answer", o.games), "-", "-", "-",
                             kRenderGoalMs, render.skipped);
  }

  if (o.start) {
    std::cout << "\nwhere the time and memory go (medians):\n";
    for (const auto* f : {&ours_figures, &bare_figures}) {
      const auto web = f->web_process_s();
      std::cout << fmt::format("  {:<13} web process seen after {}, window shown after {:.3f} s\n",
                               f == &ours_figures ? ours.label : bare.label,
                               web ? fmt::format("{:.3f} s", *web) : std::string("?"), f->shown_s());
      for (const auto& [name, mb] : f->pss_by_name_mb())
        std::cout << fmt::format("  {:<13}   {:<22} {:>7.1f} MB\n", "", name, mb);
    }
  }
  if (!render.figures.empty()) {
    std::cout << fmt::format(
        "  shop view: answer parsed {:.1f} ms, store and view to the first cards in the document {:.1f} ms, "
        "to the next animation frame (style and layout) {:.1f} ms, that frame's rendering {:.1f} ms\n",
        render.median(&RenderFigure::parse_ms), render.median(&RenderFigure::handling_ms),
        render.median(&RenderFigure::to_frame_ms), render.median(&RenderFigure::paint_ms));
  }
  std::cout << "\nload average at the end: " << load_after << "\n";
  return 0;
}
