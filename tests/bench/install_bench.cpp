// Benchmark of the install pipeline (not a test): installs a large game archive from the local
// shop over loopback in a process of its own and compares it, in the same run, with curl + unzip
// of the same archive; then checks the engine archive's SHA-512 against sha512sum.
//
//   install-bench KEYS_DIR [--mib N]     (N: size of the big game, default 1024)
//
// Prints the times, the pipeline process's peak RSS and the hashing throughput, with the goals.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "common/http.hpp"
#include "install/install_command.hpp"
#include "platform/host.hpp"
#include "runtime/engine.hpp"
#include "state/app_state.hpp"

// posix_spawnp is passed this, so every child inherits the benchmark's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Path under the shop's origin where engine archives are served; the engine URL is this base, a
// tag and an archive name.
constexpr const char* kEnginePath = "/godotengine/godot-builds/releases/download";

// Uses the steady clock, so changes to the system time cannot distort the figures.
double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Finished {
  // -1 means the process was never reaped, for example because it failed to start. Otherwise it
  // holds the exit code, or 128 plus the signal number as a shell reports it.
  int status = -1;
  long max_rss_kib = 0;
};

// Starts a program (searched in PATH) with its output sent to `log` (or kept); gives its pid.
pid_t start(const std::vector<std::string>& argv, const std::optional<fs::path>& log = std::nullopt) {
  // The pointers borrow `argv`'s strings, which outlive the spawn call below.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (log) {
    // With a log, standard output is truncated onto the file and standard error is duplicated onto
    // it, so the log holds both streams.
    posix_spawn_file_actions_addopen(&actions, 1, log->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  pid_t pid = -1;
  // posix_spawnp returns an error number instead of setting errno; a start failure yields pid -1.
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    std::cerr << "install-bench: cannot start " << argv[0] << "\n";
    return -1;
  }
  return pid;
}

Finished wait_for(pid_t pid) {
  Finished f;
  int status = 0;
  rusage usage{};
  // wait4 reaps the child and fills its resource usage. A pid of -1 skips the wait and leaves
  // status -1.
  if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
    // A child killed by a signal is reported as 128 plus that signal; SIGKILL (9) gives 137.
    f.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // On Linux ru_maxrss is the child's peak resident set in KiB.
    f.max_rss_kib = usage.ru_maxrss;
  }
  return f;
}

// Blocks until the program ends; a program that cannot start gives -1.
int run(const std::vector<std::string>& argv) { return wait_for(start(argv)).status; }

// The local shop for the length of the benchmark.
class Shop {
 public:
  Shop(const fs::path& keys, const fs::path& work, int64_t mib) {
    const fs::path ready = work / "shop.port";
    const fs::path binary = fs::path(FORGE_BINARY_DIR) / "tools/local-shop/local-shop";
    pid_ = start({binary.string(), "--keys", keys.string(), "--data", (work / "shop").string(), "--cache",
                  (fs::path(FORGE_BINARY_DIR) / "bench-cache").string(), "--port", "0", "--ready-file",
                  ready.string(), "--big-game", std::to_string(mib), "--quiet"},
                 work / "shop.log");
    // Waits at most 12000 × 50 ms = 600 s for the ready file. On timeout or an early exit, origin_
    // stays empty, which main checks.
    for (int i = 0; i < 12000 && pid_ > 0; ++i) {  // building a big archive the first time takes a while
      std::ifstream in(ready);
      int port = 0;
      // The file may be missing or half written; only a positive port counts.
      if (in >> port && port > 0) {
        origin_ = fmt::format("https://127.0.0.1:{}", port);
        return;
      }
      // Checks without blocking whether the shop has died. Setting pid_ to -1 keeps the destructor
      // from signalling a pid that has already been reaped.
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  // Stops and reaps the shop so it does not keep serving after the benchmark ends.
  ~Shop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& origin() const { return origin_; }

 private:
  pid_t pid_ = -1;
  std::string origin_;
};

// Events go nowhere; the benchmark has no window.
class NullHost : public forge::platform::Host {
 public:
  std::expected<void, std::string> create_window(const forge::platform::WindowConfig&) override { return {}; }
  void window_op(const std::string&, forge::platform::WindowOp) override {}
  bool has_window(const std::string&) override { return false; }
  // Only counts events; the child prints the count next to its time.
  void emit(const std::string&, const std::string&) override { ++events; }
  void emit_to(const std::string&, const std::string&, const std::string&) override {}
  std::expected<void, std::string> open_url(const std::string&) override { return {}; }
  std::expected<fs::path, std::string> app_local_data_dir() override { return std::unexpected(std::string("none")); }
  size_t events = 0;
};

// The child: one install of the game into `data_dir`, its wall time on standard output.
int pipeline_child(const fs::path& data_dir, const std::string& url, const std::string& version,
                   const std::string& ca_file, const std::string& engine_base) {
  // The child trusts the CA file it was given, the same one curl uses against the shop.
  auto config = forge::http::general_client_config();
  config.ca_file = ca_file;
  auto client = forge::http::Client::create(config);
  if (!client) {
    std::cerr << client.error().message << "\n";
    return 1;
  }
  forge::AppState state;
  state.data_dir = data_dir;
  state.http_client = *client;
  forge::catalog::CatalogEntry entry;
  // A one-entry catalog holding the release's version and asset URL lets install_game find
  // "archiv" without fetching a catalog.
  entry.game.id = "archiv";
  entry.game.version = version;
  entry.asset_url = url;
  state.catalog.value.entries.push_back(entry);
  NullHost host;
  const forge::install::InstallEnv env{&host, state.http_client.get(), engine_base};
  // Only install_game is timed, not process start or client setup.
  const auto started = Clock::now();
  auto installed = forge::install::install_game(env, state, "archiv");
  const double wall = seconds_since(started);
  if (!installed) {
    std::cerr << "install failed: " << installed.error() << "\n";
    return 1;
  }
  // run_pipeline reads the first number of this line as the wall time.
  std::cout << fmt::format("{:.3f} {}\n", wall, host.events);
  return 0;
}

struct PipelineRun {
  double wall = 0;       // measured inside the child, around install_game
  double process = 0;    // the child's whole life, start-up included
  long max_rss_kib = 0;
  bool ok = false;
};

PipelineRun run_pipeline(const fs::path& self, const fs::path& data_dir, const std::string& url,
                         const std::string& version, const std::string& ca, const std::string& engine_base,
                         const fs::path& out) {
  PipelineRun r;
  const auto started = Clock::now();
  // Runs this same binary in --pipeline mode, with both of its streams going to `out`.
  auto done = wait_for(start({self.string(), "--pipeline", data_dir.string(), url, version, ca, engine_base}, out));
  r.process = seconds_since(started);
  r.max_rss_kib = done.max_rss_kib;
  std::ifstream in(out);
  // The run counts only if the child exited with 0 and its output starts with a number. Otherwise
  // the file holds the error text, which main prints.
  r.ok = done.status == 0 && static_cast<bool>(in >> r.wall);
  return r;
}

// The minimum of n runs, which damps noise; with n of 0 the result is 1e300.
double best_of(int n, const std::function<double()>& f) {
  double best = 1e300;
  for (int i = 0; i < n; ++i) best = std::min(best, f());
  return best;
}

// Errors are ignored, so a missing directory is no failure.
void drop_outputs(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir, ec);
  sync();  // the next run does not pay for this one's write-back
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "--pipeline") {
    // --pipeline needs exactly five arguments after the flag; anything else exits with 2.
    if (argc != 7) return 2;
    return pipeline_child(argv[2], argv[3], argv[4], argv[5], argv[6]);
  }
  if (argc < 2) {
    std::cerr << "usage: install-bench KEYS_DIR [--mib N]\n";
    return 2;
  }
  const fs::path keys = fs::absolute(argv[1]);
  int64_t mib = 1024;
  // --mib is read only as the second and third argument; a non-number gives 0.
  if (argc >= 4 && std::string_view(argv[2]) == "--mib") mib = std::atoll(argv[3]);
  const std::string ca = (keys / "ca.pem").string();
  // On Linux this resolves the running binary, so the child can be launched as this same program.
  const fs::path self = fs::canonical("/proc/self/exe");
  const fs::path work = fs::path(FORGE_BINARY_DIR) / "bench-run";
  std::error_code ec;
  fs::remove_all(work, ec);
  fs::create_directories(work);

  std::cout << fmt::format("install-bench: starting the local shop with a {} MiB game...\n", mib) << std::flush;
  Shop shop(keys, work, mib);
  // An empty origin means the shop never wrote a port.
  if (shop.origin().empty()) {
    std::cerr << "install-bench: the local shop did not start; see " << (work / "shop.log") << "\n";
    return 1;
  }

  // The big game's release, as the catalog fetch would find it.
  auto config = forge::http::general_client_config();
  config.ca_file = ca;
  // value() throws if the client cannot be created, which ends the benchmark.
  auto client = forge::http::Client::create(config).value();
  auto release = client->fetch({.url = shop.origin() + "/api/repos/tolvara/archiv/releases/latest"});
  if (!release || release->head.status != 200) {
    std::cerr << "install-bench: no release of the big game\n";
    return 1;
  }
  auto answer = nlohmann::json::parse(release->body);
  // The first asset gives the URL and size, and the tag gives the version; a missing key makes
  // nlohmann's json throw.
  const std::string url = answer["assets"][0]["browser_download_url"];
  const uint64_t size = answer["assets"][0]["size"];
  const std::string version = answer["tag_name"];
  const std::string engine_base = shop.origin() + kEnginePath;
  const auto engine_names = forge::runtime::engine_names("3.2.3");
  const std::string engine_url = engine_base + "/" + engine_names.tag + "/" + engine_names.archive;

  // Warm the shop's file into the page cache, so neither side pays for the first read.
  run({"curl", "-sS", "--fail", "--cacert", ca, "-o", "/dev/null", url});

  const fs::path pair_dir = work / "pair";
  const fs::path data_dir = work / "data";
  // Times a curl download followed by unzip into an emptied directory. A failure is reported, but
  // its time still counts.
  auto run_pair = [&] {
    drop_outputs(pair_dir);
    const auto started = Clock::now();
    const int got = run({"curl", "-sS", "--fail", "--cacert", ca, "-o", (pair_dir / "a.zip").string(), url});
    const int unpacked = run({"unzip", "-q", "-o", (pair_dir / "a.zip").string(), "-d", (pair_dir / "x").string()});
    const double t = seconds_since(started);
    if (got != 0 || unpacked != 0) std::cerr << "install-bench: curl or unzip failed\n";
    return t;
  };
  auto run_ours = [&] {
    drop_outputs(data_dir);
    // The engine is there already: the figure is about the game archive, like the pair's.
    fs::create_directories(data_dir / "runtimes/godot-3.2.3");
    std::ofstream(data_dir / "runtimes/godot-3.2.3/godot") << "engine";
    return run_pipeline(self, data_dir, url, version, ca, engine_base, work / "pipeline.out");
  };

  std::vector<double> pairs;
  std::vector<PipelineRun> ours;
  // The two sides alternate for two rounds, so each sees a similar cache state; a failed pipeline
  // round ends the benchmark with its output.
  for (int round = 0; round < 2; ++round) {
    pairs.push_back(run_pair());
    ours.push_back(run_ours());
    if (!ours.back().ok) {
      std::cerr << "install-bench: the pipeline failed:\n";
      std::ifstream in(work / "pipeline.out");
      std::cerr << in.rdbuf() << "\n";
      return 1;
    }
  }
  drop_outputs(pair_dir);
  // Times take the best round, while RSS takes the highest round.
  const double pair = *std::min_element(pairs.begin(), pairs.end());
  double wall = 1e300, process = 1e300;
  long rss = 0;
  for (const auto& r : ours) {
    wall = std::min(wall, r.wall);
    process = std::min(process, r.process);
    rss = std::max(rss, r.max_rss_kib);
  }

  // SHA-512 of the engine archive (and of the big archive, for a steadier figure).
  const fs::path engine_zip = work / engine_names.archive;
  // pair_dir was emptied above, so the big archive is downloaded again for hashing.
  run({"curl", "-sS", "--fail", "--cacert", ca, "-o", engine_zip.string(), engine_url});
  const fs::path big_zip = pair_dir / "a.zip";
  run({"curl", "-sS", "--fail", "--cacert", ca, "-o", big_zip.string(), url});
  // Returns MB/s (1e6 bytes) for our hash and for sha512sum, each the best of `rounds`.
  // sha512sum's time includes its own process start.
  auto hash_rates = [&](const fs::path& file, int rounds) {
    const double bytes = static_cast<double>(fs::file_size(file));
    const double ours_t = best_of(rounds, [&] {
      const auto started = Clock::now();
      auto digest = forge::runtime::sha512_file(file);
      if (!digest) std::cerr << digest.error() << "\n";
      return seconds_since(started);
    });
    const double theirs_t = best_of(rounds, [&] {
      const auto started = Clock::now();
      wait_for(start({"sha512sum", file.string()}, work / "sha512sum.out"));
      return seconds_since(started);
    });
    return std::pair{bytes / ours_t / 1e6, bytes / theirs_t / 1e6};
  };
  // The small engine archive gets 7 rounds and the big archive 2.
  const auto [engine_ours, engine_theirs] = hash_rates(engine_zip, 7);
  const auto [big_ours, big_theirs] = hash_rates(big_zip, 2);
  drop_outputs(pair_dir);
  fs::remove_all(data_dir, ec);

  // Above 1 the pipeline is slower than curl plus unzip.
  const double ratio = wall / pair;
  // KiB to bytes to MB: 30000 KiB is 30.72 MB.
  const double rss_mb = static_cast<double>(rss) * 1024 / 1e6;
  std::cout << fmt::format("install-bench: game archive {} bytes ({} MiB) over loopback HTTPS\n", size, mib);
  for (size_t i = 0; i < pairs.size(); ++i)
    std::cout << fmt::format("  round {}: curl + unzip {:.2f} s, pipeline {:.2f} s (process {:.2f} s), peak RSS {:.1f} MB\n",
                             i + 1, pairs[i], ours[i].wall, ours[i].process,
                             static_cast<double>(ours[i].max_rss_kib) * 1024 / 1e6);
  std::cout << fmt::format("  pipeline / (curl + unzip): {:.3f} (goal <= 1.15): {}\n", ratio,
                           ratio <= 1.15 ? "met" : "MISSED");
  std::cout << fmt::format("  pipeline peak RSS: {:.1f} MB (goal <= 40 MB): {}\n", rss_mb, rss_mb <= 40 ? "met" : "MISSED");
  std::cout << fmt::format("  SHA-512 engine archive ({} bytes): ours {:.0f} MB/s, sha512sum {:.0f} MB/s, ratio {:.2f} (goal >= 0.95): {}\n",
                           fs::file_size(engine_zip), engine_ours, engine_theirs, engine_ours / engine_theirs,
                           engine_ours / engine_theirs >= 0.95 ? "met" : "MISSED");
  std::cout << fmt::format("  SHA-512 game archive: ours {:.0f} MB/s, sha512sum {:.0f} MB/s, ratio {:.2f}\n", big_ours,
                           big_theirs, big_ours / big_theirs);
  return 0;
}
