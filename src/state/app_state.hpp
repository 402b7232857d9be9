// The one state object of the core, built once by the setup hook and shared by every command,
// task and thread. The members without a lock never change after construction.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "catalog/records.hpp"
#include "common/http.hpp"
#include "install/download_control.hpp"
#include "install/records.hpp"
#include "play/running_game.hpp"

namespace forge::account {
class AccountService;
}

namespace forge {

// A value behind its own plain lock; held only for short sections that never wait.
template <class T>
struct Guarded {
  mutable std::mutex mutex;
  T value{};
};

struct AppState {
  std::filesystem::path data_dir;
  std::shared_ptr<http::Client> http_client;
  Guarded<catalog::CatalogCache> catalog;
  std::shared_ptr<account::AccountService> account;
  Guarded<std::vector<install::Installation>> installs;
  Guarded<std::map<std::string, std::shared_ptr<install::DownloadControl>>> download_controls;
  Guarded<std::optional<play::RunningGame>> running;
};

}  // namespace forge
