/*
 * Tests build_app_state and setup_app against a fake host whose data-folder answer each test sets.
 * build_app_state resolves and creates the data folder and loads installs, the catalog cache and
 * the current account from it, without writing anything else or registering anything on the App.
 * setup_app builds the same state, registers it and a StartupGate on the App, and starts the
 * self-update task that moves the gate to Ready. Failures come back as AppError messages prefixed
 * by their kind, and a failed build registers neither object.
 */
#include "lib/setup.hpp"

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "account/service.hpp"
#include "self_update/gate.hpp"
#include "support/fake_host.hpp"
#include "support/temp_dir.hpp"

namespace forge::lib {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Returns every file and folder below root as sorted relative paths, so two snapshots are equal
// only if nothing was added or removed.
std::vector<fs::path> tree(const fs::path& root) {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) out.push_back(fs::relative(e.path(), root));
  std::sort(out.begin(), out.end());
  return out;
}

TEST(BuildAppState, FirstStartCreatesTheFolderAndWritesNothingElse) {
  test::TempDir dir;
  test::FakeHost host;
  // The folder sits several levels below the temporary directory, so building must also create the
  // missing parents.
  const fs::path data = dir / "home" / ".local" / "share" / "de.tolvaraforge.app";
  host.set_data_dir(data);
  auto app = std::make_shared<platform::App>(host);

  auto state = build_app_state(app);
  ASSERT_TRUE(state) << state.error().message;
  EXPECT_TRUE(fs::is_directory(data));
  // The folder is still empty, so building alone writes no default files.
  EXPECT_TRUE(fs::is_empty(data));
  const AppState& s = **state;
  EXPECT_EQ(s.data_dir, data);
  EXPECT_TRUE(s.http_client);
  ASSERT_TRUE(s.account);
  EXPECT_EQ(s.account->data_dir, data);
  EXPECT_FALSE(s.account->open_account.has_value());
  EXPECT_TRUE(s.catalog.value.entries.empty());
  EXPECT_FALSE(s.catalog.value.fetched_at.has_value());
  EXPECT_TRUE(s.installs.value.empty());
  EXPECT_TRUE(s.download_controls.value.empty());
  EXPECT_FALSE(s.running.value.has_value());
  // Nothing is registered by building alone.
  EXPECT_EQ(app->state<AppState>(), nullptr);
}

// A valid installs file is loaded. The catalog cache has text after its JSON, so its entries stay
// empty. The stored user id breaks the id rule, so no account opens. The folder tree and every
// file's content are unchanged afterwards.
TEST(BuildAppState, ReadsWhatTheFolderHoldsAndLeavesFaultyFilesAlone) {
  test::TempDir dir;
  test::FakeHost host;
  host.set_data_dir(dir.path());
  const std::string installs =
      R"([{"gameId":"moon","version":"1.0","installedAt":"2026-01-02T03:04:05Z","packFile":"moon.pck","runtime":"3.2.3"}])";
  const std::string cache = R"({"entries":[]} trailing)";
  const std::string current = R"({"user_id":"Upper","email":"a@b.de","username":null,"member_since":null})";
  test::write_file(dir / "installs.json", installs);
  test::write_file(dir / "catalog-cache.json", cache);
  test::write_file(dir / "accounts" / "current.json", current);
  const auto before = tree(dir.path());

  auto state = build_app_state(std::make_shared<platform::App>(host));
  ASSERT_TRUE(state) << state.error().message;
  ASSERT_EQ((*state)->installs.value.size(), 1u);
  EXPECT_EQ((*state)->installs.value[0].packFile, "moon.pck");
  EXPECT_TRUE((*state)->catalog.value.entries.empty());
  // A user id that breaks the id rule opens no account; nothing is reported or rewritten.
  EXPECT_FALSE((*state)->account->open_account.has_value());
  EXPECT_EQ(tree(dir.path()), before);
  EXPECT_EQ(test::read_file(dir / "installs.json"), installs);
  EXPECT_EQ(test::read_file(dir / "catalog-cache.json"), cache);
  EXPECT_EQ(test::read_file(dir / "accounts" / "current.json"), current);
}

TEST(BuildAppState, FailuresOfTheDataFolderEndTheStart) {
  test::TempDir dir;
  test::FakeHost host;
  auto app = std::make_shared<platform::App>(host);

  // When the host cannot resolve the folder, the error is the launcher prefix followed by the
  // host's own text.
  host.set_data_dir(std::unexpected(std::string("kein Benutzerordner")));
  auto unresolved = build_app_state(app);
  ASSERT_FALSE(unresolved);
  EXPECT_EQ(unresolved.error().message, "Launcher-Fehler: kein Benutzerordner");

  // A file stands where the data folder (or one of its parents) should be.
  test::write_file(dir / "share", "not a folder");
  // The file blocks both the folder itself and a parent of it. Each case gives the file-error
  // prefix with some detail after it, and the blocking file is left as it was.
  for (const fs::path& data : {dir / "share", dir / "share" / "de.tolvaraforge.app"}) {
    host.set_data_dir(data);
    auto blocked = build_app_state(app);
    ASSERT_FALSE(blocked) << data;
    EXPECT_TRUE(blocked.error().message.starts_with("Dateifehler: ")) << blocked.error().message;
    EXPECT_GT(blocked.error().message.size(), std::string("Dateifehler: ").size());
  }
  EXPECT_EQ(test::read_file(dir / "share"), "not a folder");
}

TEST(SetupApp, RegistersTheStateAndTheGateAndStartsTheSelfUpdate) {
  test::TempDir dir;
  // The self-update task may still use the host after the test: host and handle stay alive.
  auto* host = new test::FakeHost;
  host->set_data_dir(dir / "data");
  auto app = std::make_shared<platform::App>(*host);
  auto* keep = new platform::AppHandle(app);
  (void)keep;

  ASSERT_TRUE(setup_app(app));
  auto state = app->state<AppState>();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->data_dir, dir / "data");
  auto gate = app->state<self_update::StartupGate>();
  ASSERT_TRUE(gate);
  // The gate only moves on through the self-update task.
  const auto until = std::chrono::steady_clock::now() + 60s;
  // Polls for up to sixty seconds, since the task moves the gate asynchronously.
  while (gate->get() != self_update::GateState::Ready && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(gate->get(), self_update::GateState::Ready);
}

// When the data folder cannot be resolved, setup_app passes the build error through unchanged and
// registers neither the state nor the gate.
TEST(SetupApp, AFailedBuildRegistersNothing) {
  test::FakeHost host;
  host.set_data_dir(std::unexpected(std::string("weg")));
  auto app = std::make_shared<platform::App>(host);
  auto r = setup_app(app);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Launcher-Fehler: weg");
  EXPECT_EQ(app->state<AppState>(), nullptr);
  EXPECT_EQ(app->state<self_update::StartupGate>(), nullptr);
}

// display returns the message as it is; debug wraps it in AppError(...) with quotes and with the
// inner quote and newline escaped.
TEST(AppError, DebugFormQuotesTheMessage) {
  AppError e{"Dateifehler: \"x\" fehlt\n"};
  EXPECT_EQ(e.display(), "Dateifehler: \"x\" fehlt\n");
  EXPECT_EQ(e.debug(), R"(AppError("Dateifehler: \"x\" fehlt\n"))");
}

}  // namespace
}  // namespace forge::lib
