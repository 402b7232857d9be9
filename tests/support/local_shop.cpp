/*
 * Runs the local shop tool as a child process, with its data, a ready file and a log under the
 * test's root, the build's keys folder and a cache shared by the build. ready() polls for the port
 * the shop writes to the ready file; when the shop ended because it could not bind, it starts the
 * same argument list again. ready(), pause(), resume() and release_held() use the current child,
 * which the constructor always creates.
 */
#include "support/local_shop.hpp"

#include <signal.h>

#include <fstream>
#include <thread>

#include "forge/build_settings.hpp"
#include "support/temp_dir.hpp"

namespace forge::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

int LocalShop::build_port() {
  const std::string url(build::account_url);
  return std::stoi(url.substr(url.rfind(':') + 1));
}

fs::path LocalShop::keys_dir() { return fs::path(build::test_ca_file).parent_path(); }

LocalShop::LocalShop(const fs::path& root, std::vector<std::string> extra, int port) : root_(root) {
  fs::create_directories(root_);
  argv_ = {(fs::path(FORGE_BINARY_DIR) / "tools/local-shop/local-shop").string(),
           "--data", data_dir().string(), "--keys", keys_dir().string(), "--cache",
           (fs::path(FORGE_BINARY_DIR) / "local-shop-cache").string(), "--port", std::to_string(port),
           "--ready-file", (root_ / "ready").string(), "--quiet"};
  // Extra switches come after the fixed ones.
  argv_.insert(argv_.end(), extra.begin(), extra.end());
  start();
}

LocalShop::~LocalShop() {
  if (child_) child_->stop();
}

void LocalShop::start() {
  // An old ready file would otherwise be read as the new start's port.
  fs::remove(root_ / "ready");
  // The old child is ended first, so the new one does not share the log file with it.
  child_.reset();
  child_.emplace(argv_, root_ / "shop.log");
}

std::expected<void, std::string> LocalShop::ready(std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (true) {
    if (!child_->started()) return std::unexpected("the local shop could not be started");
    std::ifstream in(root_ / "ready");
    // Only a positive number counts; an empty or half-written file keeps the loop polling.
    if (int port = 0; in >> port && port > 0) {
      port_ = port;
      return {};
    }
    // A zero wait only checks whether the child has already ended.
    if (child_->wait(0ms)) {
      const std::string text = log();
      // Only a bind failure is retried, and only while time remains; any other end returns the log
      // at once.
      if (text.find("cannot bind") == std::string::npos || std::chrono::steady_clock::now() > until)
        return std::unexpected("the local shop ended:\n" + text);
      // Gives the process holding the port a moment before the next attempt.
      std::this_thread::sleep_for(1s);
      start();
      continue;
    }
    if (std::chrono::steady_clock::now() > until) return std::unexpected("the local shop did not get ready:\n" + log());
    std::this_thread::sleep_for(100ms);
  }
}

std::string LocalShop::log() const { return read_file(root_ / "shop.log"); }

void LocalShop::pause() const { child_->signal(SIGSTOP); }
void LocalShop::resume() const { child_->signal(SIGCONT); }
void LocalShop::release_held() const { child_->signal(SIGUSR1); }

}  // namespace forge::test
