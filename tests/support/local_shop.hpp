// The local shop (tools/local-shop) for a test: its data in a folder of the test, the keys whose
// CA the test build trusts, and one cache of built games shared by every test of the build.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.hpp"

namespace forge::test {

// The names of the local shop's own games, in the order its catalog lists them.
inline const std::vector<std::string> kShopGames = {"Sternenfall", "Nebelpfad", "Kristallhöhle", "Funkenflug"};

class LocalShop {
 public:
  // The port the build's service addresses name.
  static int build_port();
  // The folder with the shop's CA and keys that the test build trusts.
  static std::filesystem::path keys_dir();

  // Starts the shop on `port` (0: any free port) with `extra` switches added.
  explicit LocalShop(const std::filesystem::path& root, std::vector<std::string> extra = {}, int port = build_port());
  // Ended with SIGTERM (SIGKILL when it does not end).
  ~LocalShop();
  LocalShop(const LocalShop&) = delete;
  LocalShop& operator=(const LocalShop&) = delete;

  // Waits until the shop answers; the first start of a build makes the games, which takes about a
  // minute. Another checkout's shop may hold the fixed port for a while, so a refused bind is
  // tried again.
  std::expected<void, std::string> ready(std::chrono::seconds limit = std::chrono::seconds(300));
  // The port it listens on, once ready.
  int port() const { return port_; }
  std::filesystem::path data_dir() const { return root_ / "data"; }
  std::string log() const;
  // Stops and continues the shop's process, as a network that stalls would.
  void pause() const;
  void resume() const;
  // Ends the delays a shop was started with (--code-host-delay, --update-delay ...): what it
  // holds back goes at once.
  void release_held() const;

 private:
  void start();

  std::filesystem::path root_;
  std::vector<std::string> argv_;
  std::optional<ChildProcess> child_;
  int port_ = 0;
};

}  // namespace forge::test
