// local-shop: the launcher's remote services on 127.0.0.1 over HTTPS, for development runs and
// end-to-end tests. See `local-shop --help`.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

#include <fmt/core.h>

#include "accounts.hpp"
#include "build.hpp"
#include "games.hpp"
#include "keys.hpp"
#include "options.hpp"
#include "server.hpp"
#include "util.hpp"

namespace {

// Prints the message with the program prefix and gives exit status 1; every start-up failure after
// option parsing ends here.
int fail(const std::string& message) {
  std::cerr << "local-shop: " << message << std::endl;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace shop;
  // An empty error means --help was asked for: only the usage is printed and the exit code is 0;
  // any other error prints the message first and exits with 2.
  auto parsed = parse_options(argc, argv);
  if (!parsed) {
    if (!parsed.error().empty()) std::cerr << "local-shop: " << parsed.error() << "\n\n";
    std::cerr << usage();
    return parsed.error().empty() ? 0 : 2;
  }
  const Options& o = *parsed;

  // SIGINT, SIGTERM and SIGUSR1 are taken by sigwait below; every thread started from here on has
  // them blocked.
  signal(SIGPIPE, SIG_IGN);
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  std::error_code ec;
  std::filesystem::create_directories(o.data_dir, ec);
  if (ec) return fail(fmt::format("cannot create {}: {}", o.data_dir.string(), ec.message()));

  auto keys = ensure_keys(o.keys_dir);
  if (!keys) return fail(keys.error());

  // The same game list feeds the built files, the claimable ids and the server, so all three
  // describe one catalog.
  const std::vector<GameDef> games = shop_games(o.big_game_mib, o.many_games);
  auto files = build_shop_files(o, games, *keys);
  if (!files) return fail(files.error());

  std::set<std::string> claimable_ids;
  for (const auto& g : games) {
    if (claimable(g)) claimable_ids.insert(g.id);
  }
  // Loading gets the extra --user accounts; a failure here stops start-up before any port is
  // bound.
  AccountService accounts(o.data_dir / "accounts.json", o.token_lifetime, claimable_ids);
  if (auto r = accounts.load(o.users); !r) return fail(r.error());

  ShopServer server(o, *keys, std::move(*files), games, accounts);
  auto port = server.bind();
  if (!port) return fail(port.error());
  // The listener blocks in run on its own thread, which leaves the main thread free to wait for
  // signals.
  std::thread listener([&] { server.run(); });
  // Polls at most 500 times 10 ms, about 5 s, for the listener to report that it is running.
  for (int i = 0; i < 500 && !server.running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!server.running()) {
    server.stop();
    listener.join();
    return fail("the server did not start");
  }

  const std::string origin = server.origin();
  std::cout << fmt::format(
                   "local-shop: CA certificate      {}\n"
                   "local-shop: account service     {}  (apikey {})\n"
                   "local-shop: catalog             {}/raw/{}/{}/main/launcher/games.json\n"
                   "local-shop: release API         {}/api\n"
                   "local-shop: engine downloads    {}/godotengine/godot-builds/releases/download\n"
                   "local-shop: website             {}/site\n"
                   "local-shop: update manifest     {}/launcher/latest.json ({})\n"
                   "local-shop: demo account        {} / {}\n"
                   "local-shop: ready on {}",
                   keys->ca_cert.string(), origin, o.service_key, origin, kOwner, kCatalogRepo, origin, origin,
                   origin, origin, o.update_version ? "offers " + *o.update_version : std::string("no update"),
                   kDemoEmail, kDemoPassword, origin)
            << std::endl;
  // Written only after the server is known to be running, so whoever waits for the file can
  // connect at once; it holds the bound port, which matters when --port 0 picked one.
  if (o.ready_file) {
    if (auto w = write_file_atomic(*o.ready_file, fmt::format("{}\n", *port)); !w) {
      server.stop();
      listener.join();
      return fail(w.error());
    }
  }

  // Each SIGUSR1 releases the held delays and waiting resumes; SIGINT, SIGTERM or a failing
  // sigwait ends the loop and starts the shutdown.
  int sig = 0;
  while (sigwait(&signals, &sig) == 0 && sig == SIGUSR1) server.release_held();
  std::cout << "local-shop: stopping" << std::endl;
  // Open answers end at their next piece; should one hang anyway, do not keep the caller waiting.
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(5));
    std::cerr << "local-shop: stopped without waiting for open connections" << std::endl;
    // _exit skips destructors and stream flushing, so the process ends even while listener.join
    // below is still blocked.
    _exit(0);
  }).detach();
  server.stop();
  listener.join();
  return 0;
}
