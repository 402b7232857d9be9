// The HTTPS server: routes the launcher's requests to the account service, the catalog and
// release answers, the files built for this run and the update manifest.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "accounts.hpp"
#include "build.hpp"
#include "games.hpp"
#include "keys.hpp"
#include "options.hpp"

namespace httplib {
class SSLServer;
}

namespace shop {

class ShopServer {
 public:
  ShopServer(const Options& options, const Keys& keys, ShopFiles files, std::vector<GameDef> games,
             AccountService& accounts);
  ~ShopServer();
  ShopServer(const ShopServer&) = delete;
  ShopServer& operator=(const ShopServer&) = delete;

  // Binds 127.0.0.1 on the configured port and answers the bound port.
  std::expected<int, std::string> bind();
  // Serves until stop() (blocking).
  void run();
  bool running() const;
  void stop();
  // Ends every delay (--code-host-delay, --update-delay, --update-check-delay): held answers go
  // at once, later ones are not delayed.
  void release_held() { released_ = true; }
  std::string origin() const;

 private:
  void routes();
  // Waits `time` or until release_held(); false when the shop stops meanwhile.
  bool wait(std::chrono::milliseconds time) const;
  bool code_host_delay() const;  // waits out --code-host-delay; false when the shop stops meanwhile

  const Options& options_;
  const Keys& keys_;
  ShopFiles files_;
  std::vector<GameDef> games_;
  AccountService& accounts_;
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> released_{false};
};

}  // namespace shop
