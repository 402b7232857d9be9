/*
 * Wraps the platform updater behind UpdaterAdapter. check builds a fresh platform::Updater from
 * the stored configuration and keeps it under a mutex, and download and install reuse whichever
 * updater the latest check built. Calls therefore go check first; a download or install before any
 * check gives the fixed error text without contacting anything. build_updater_config fills the
 * configuration from the build settings, and install_update only forwards to the adapter.
 */
#include "self_update/host_adapter.hpp"

#include <mutex>

#include "forge/build_settings.hpp"
#include "ui/config/updater_settings.hpp"

namespace forge::self_update {

namespace {

class HostUpdater final : public UpdaterAdapter {
 public:
  explicit HostUpdater(platform::UpdaterConfig config) : config_(std::move(config)) {}

  std::expected<std::optional<OfferedUpdate>, std::string> check(const CancelFn& cancelled) override {
    auto built = platform::Updater::build(config_);
    if (!built) return std::unexpected(built.error());
    {
      std::lock_guard lock(mutex_);
      // Stored before the check runs, so a later download uses this updater even when the check
      // itself fails.
      updater_ = *built;
    }
    return (*built)->check(cancelled);
  }

  std::expected<std::string, std::string> download(const OfferedUpdate& update, const ChunkFn& on_chunk,
                                                   const CancelFn& cancelled) override {
    auto updater = current();
    if (!updater) return std::unexpected(std::string("updater: no update has been checked for"));
    return updater->download(update, on_chunk, cancelled);
  }

  std::expected<void, std::string> install(const OfferedUpdate& update, std::string package) override {
    auto updater = current();
    if (!updater) return std::unexpected(std::string("updater: no update has been checked for"));
    return updater->install(update, std::move(package));
  }

 private:
  // Copies the shared pointer under the lock, so the updater stays alive for the whole call even
  // if a new check replaces it meanwhile.
  std::shared_ptr<platform::Updater> current() {
    std::lock_guard lock(mutex_);
    return updater_;
  }

  platform::UpdaterConfig config_;
  std::mutex mutex_;
  std::shared_ptr<platform::Updater> updater_;
};

}  // namespace

platform::UpdaterConfig build_updater_config() {
  platform::UpdaterConfig config;
  config.settings = ui::updater_settings();
  config.current_version = build::version;
  config.user_agent = build::user_agent;
  config.ca_file = build::test_ca_file;
  return config;
}

std::shared_ptr<UpdaterAdapter> make_host_updater(platform::UpdaterConfig config) {
  return std::make_shared<HostUpdater>(std::move(config));
}

std::expected<void, std::string> install_update(UpdaterAdapter& updater, const OfferedUpdate& update,
                                                std::string package) {
  return updater.install(update, std::move(package));
}

}  // namespace forge::self_update
