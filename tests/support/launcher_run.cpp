/*
 * Starts the launcher as a child process with XDG_DATA_HOME and XDG_RUNTIME_DIR pointed at folders
 * under the test's root, then reaches it through a bridge socket in that runtime folder. connect
 * must succeed before wait_shown, bridge() or page() are used, because only connect fills the
 * bridge and the page driver. Failures carry the launcher's log, so a test shows why the launcher
 * misbehaved.
 */
#include "support/launcher_run.hpp"

#include <sys/stat.h>

#include <vector>

#include "support/temp_dir.hpp"

namespace forge::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The launcher's subfolder in both the runtime and the data folder; the bridge socket path and
// data_dir() both depend on it.
constexpr const char* kIdentifier = "de.tolvaraforge.app";

// The folders must exist before the launcher starts; the runtime folder is private.
fs::path prepared(const fs::path& root) {
  fs::create_directories(root / "share");
  fs::create_directories(root / "run");
  ::chmod((root / "run").c_str(), 0700);
  return root;
}

}  // namespace

// root_ is declared before process_, so prepared() creates the folders before the child starts;
// moving the members around would start the launcher without them.
LauncherRun::LauncherRun(const fs::path& program, const fs::path& root, const std::string& name)
    : root_(prepared(root)),
      log_(root / (name + ".log")),
      process_({program.string()}, log_,
               {"XDG_DATA_HOME=" + (root / "share").string(), "XDG_RUNTIME_DIR=" + (root / "run").string()}) {}

std::expected<void, std::string> LauncherRun::connect(std::chrono::seconds patience) {
  if (!process_.started()) return std::unexpected("the launcher did not start");
  auto connected = BridgeClient::connect(root_ / "run" / kIdentifier / "test-bridge.sock", patience);
  // The log is added so a connection failure shows what the launcher printed.
  if (!connected) return std::unexpected(connected.error() + "\n" + log());
  bridge_ = std::move(*connected);
  page_.emplace(*bridge_);
  return {};
}

std::expected<void, std::string> LauncherRun::wait_shown(std::chrono::seconds limit) {
  // The size report alone is not enough: the page must also become visible before the window
  // counts as shown.
  auto resized = bridge_->wait_for_event(
      "forge:window-resized", [](const BridgeEvent& e) { return e.window == "main"; }, limit);
  if (!resized) return std::unexpected("the main window never reported a size (not shown)\n" + log());
  auto visible = page_->wait_until("the page to be visible", "document.visibilityState === 'visible'", {}, limit);
  if (!visible) return std::unexpected(visible.error());
  return {};
}

fs::path LauncherRun::data_dir() const { return root_ / "share" / kIdentifier; }

std::string LauncherRun::log() const { return read_file(log_); }

}  // namespace forge::test
