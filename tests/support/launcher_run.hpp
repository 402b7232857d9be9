// One run of the test launcher (tolvara-forge-launcher-test) for an end-to-end test: its data and
// runtime folders under a folder of the test (kept between runs, so a second run finds what the
// first left), its output in a log file, its test bridge and a driver for its main page.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "support/bridge_client.hpp"
#include "support/child_process.hpp"
#include "support/page_driver.hpp"

namespace forge::test {

class LauncherRun {
 public:
  // Starts `program` with XDG_DATA_HOME `root`/share and XDG_RUNTIME_DIR `root`/run; output goes
  // to `root`/`name`.log.
  LauncherRun(const std::filesystem::path& program, const std::filesystem::path& root, const std::string& name);

  // Connects to the bridge (the launcher may still be starting).
  std::expected<void, std::string> connect(std::chrono::seconds patience = std::chrono::seconds(60));
  // Waits until the main page has shown its window: the window reported its size and the page is
  // visible.
  std::expected<void, std::string> wait_shown(std::chrono::seconds limit = std::chrono::seconds(60));

  BridgeClient& bridge() { return *bridge_; }
  PageDriver& page() { return *page_; }
  ChildProcess& process() { return process_; }
  std::filesystem::path data_dir() const;
  std::string log() const;

 private:
  std::filesystem::path root_;
  std::filesystem::path log_;
  ChildProcess process_;
  std::unique_ptr<BridgeClient> bridge_;
  std::optional<PageDriver> page_;
};

}  // namespace forge::test
