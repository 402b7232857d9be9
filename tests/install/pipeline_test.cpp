// The install pipeline and the install command against a loopback shop: the order of the events,
// what each outcome leaves on disk, the pack header, pause, cancel and the command's checks.
#include "install/pipeline.hpp"

#include <thread>

#include "download/partial_file.hpp"
#include "install/control_commands.hpp"
#include "install/install_command.hpp"
#include "install/installs_file.hpp"
#include "install_fixture.hpp"

namespace forge::install {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::InstallFixture;

// Uses the fixture defaults: game "g" 1.0, whose pack asks for engine 3.2, which is served.
class Pipeline : public InstallFixture {};

TEST_F(Pipeline, InstallsAGameWithItsEngine) {
  auto record = install_game(env(), *state, "g");
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(record->gameId, "g");
  EXPECT_EQ(record->version, "1.0");
  EXPECT_EQ(record->packFile, "data/game.pck");
  EXPECT_EQ(record->runtime, "3.2");
  // Twenty characters ending in Z is the second-precision UTC form also used by record() in the
  // installs file tests.
  EXPECT_EQ(record->installedAt.size(), 20u);
  EXPECT_EQ(record->installedAt.back(), 'Z');

  EXPECT_EQ(host.phases(), (std::vector<std::string>{"game", "unpack", "runtime", "done"}));
  auto events = host.events_named("install-progress");
  // The first event reports zero of the full archive size; the done event always reports 1 of 1 at
  // a speed of 0.
  EXPECT_EQ(events[0].payload, R"({"gameId":"g","phase":"game","doneBytes":0,"totalBytes":)" +
                                   std::to_string(game_archive.size()) + R"(,"bytesPerSecond":0})");
  EXPECT_EQ(events.back().payload, R"({"gameId":"g","phase":"done","doneBytes":1,"totalBytes":1,"bytesPerSecond":0})");

  EXPECT_EQ(test::read_file(dir / "games/g/readme.txt"), "version 1.0");
  EXPECT_TRUE(fs::is_regular_file(dir / "runtimes/godot-3.2/godot"));
  // After success the partial archive, the staging folder, the old copy and the download control
  // are all gone.
  EXPECT_FALSE(fs::exists(download::partial_download_path(dir.path(), "g", "1.0")));
  EXPECT_FALSE(fs::exists(dir / "games/.staging-g"));
  EXPECT_FALSE(fs::exists(dir / "games/.old-g"));
  EXPECT_EQ(installs().size(), 1u);
  EXPECT_EQ(test::read_file(dir / "installs.json"), installs_file_text({*record}));
  EXPECT_EQ(controls(), 0u);
}

TEST_F(Pipeline, AnInstalledEngineSkipsTheRuntimeStep) {
  test::write_file(dir / "runtimes/godot-3.2/godot", "engine");
  auto record = install_game(env(), *state, "g");
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(host.phases(), (std::vector<std::string>{"game", "unpack", "done"}));
  // Four events with no runtime phase, and the checksum list is never requested.
  EXPECT_EQ(host.events_named("install-progress").size(), 4u);  // game first and last, unpack, done
  EXPECT_TRUE(server.requests_to("GET", std::string(kBase) + "/3.2-stable/SHA512-SUMS.txt").empty());
}

// Version 2.0 asks for engine 3.3, which is not served yet, so the update fails after unpacking.
TEST_F(Pipeline, AnUpdateWhoseEngineFailsLeavesThePreviousVersionInstalled) {
  ASSERT_TRUE(install_game(env(), *state, "g"));
  const auto before = installs();
  const std::string v2 = game_zip("2.0", 3, 3, 0);
  serve_game("/games/g2.zip", v2);
  add_entry("g", "2.0", server.url("/games/g2.zip"));
  host.clear();

  auto update = install_game(env(), *state, "g");
  ASSERT_FALSE(update);
  EXPECT_EQ(update.error(), "Godot 3.3 wurde nicht gefunden.");
  EXPECT_EQ(host.phases(), (std::vector<std::string>{"game", "unpack"}));
  EXPECT_EQ(test::read_file(dir / "games/g/readme.txt"), "version 1.0");
  EXPECT_EQ(installs().size(), 1u);
  EXPECT_EQ(installs()[0].version, before[0].version);
  EXPECT_EQ(installs()[0].runtime, "3.2");
  const fs::path partial = download::partial_download_path(dir.path(), "g", "2.0");
  // The downloaded archive and the unpacked staging folder are both kept, so the retry need not
  // download or unpack again.
  EXPECT_EQ(test::read_file(partial), v2);  // complete, for the next attempt
  EXPECT_EQ(test::read_file(dir / "games/.staging-g/readme.txt"), "version 2.0");

  // Once the engine is there, the next attempt only asks past the end of the archive.
  serve_engine("3.3");
  server.clear_requests();
  auto retry = install_game(env(), *state, "g");
  ASSERT_TRUE(retry) << retry.error();
  auto asked = server.requests_to("GET", "/games/g2.zip");
  ASSERT_EQ(asked.size(), 1u);
  // The single request starts at the archive's full size, so the kept partial file counts as
  // complete and nothing is downloaded twice.
  EXPECT_EQ(asked[0].header("Range"), "bytes=" + std::to_string(v2.size()) + "-");
  EXPECT_EQ(test::read_file(dir / "games/g/readme.txt"), "version 2.0");
  ASSERT_EQ(installs().size(), 1u);
  EXPECT_EQ(installs()[0].runtime, "3.3");
  EXPECT_TRUE(fs::exists(dir / "runtimes/godot-3.2/godot"));  // engines are never removed
}

// The stale file vanishing shows the folder is replaced, not merged, and a leftover .old-g does
// not stop the swap.
TEST_F(Pipeline, AReinstallReplacesTheFolderAndTheRecord) {
  add_entry("other", "1.0", server.url("/games/g.zip"));
  ASSERT_TRUE(install_game(env(), *state, "g"));
  ASSERT_TRUE(install_game(env(), *state, "other"));
  test::write_file(dir / "games/g/stale.txt", "from the old version");
  test::write_file(dir / "games/.old-g/left.txt", "from a failed swap");
  ASSERT_TRUE(install_game(env(), *state, "g"));
  EXPECT_FALSE(fs::exists(dir / "games/g/stale.txt"));
  EXPECT_FALSE(fs::exists(dir / "games/.old-g"));
  auto list = installs();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].gameId, "other");
  // The old "g" record is removed and the new one appended, so "other" moves to the front.
  EXPECT_EQ(list[1].gameId, "g");  // the new record goes to the end
}

TEST_F(Pipeline, TheSwapWaitsForNoGameOfItsOwnToRun) {
  host.on_progress = [&](const nlohmann::json& e) {
    // Setting the mark during unpack proves the running check is made again right before the swap,
    // not only when the call starts.
    if (e["phase"] == "unpack") set_running("g");  // started while the archive downloaded
  };
  test::write_file(dir / "games/g/readme.txt", "old");
  auto result = install_game(env(), *state, "g");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Beende zuerst das Spiel, dann kann es aktualisiert werden.");
  EXPECT_EQ(test::read_file(dir / "games/g/readme.txt"), "old");
  EXPECT_TRUE(installs().empty());
}

// Each case uses its own version so each gets a separate partial path; the index comes from the
// element's offset in the array.
TEST_F(Pipeline, PackProblemsEndTheInstallBeforeTheEngine) {
  struct Case {
    std::string label;
    std::string zip;
    std::string error;
  } cases[] = {
      {"no pack", test::make_zip({{.name = "readme.txt", .content = "r"}}), "Im Download fehlt die Spieldatei (.pck)."},
      {"not a pack", test::make_zip({{.name = "g.pck", .content = "NOPE plus more than twenty bytes"}}),
       "Die Spieldatei ist kein Godot-Paket."},
      {"engine 2", test::make_zip({{.name = "g.pck", .content = test::pack_bytes(2, 1, 0)}}),
       "Unbekannte Godot-Version im Spielpaket."},
      {"not a zip", "garbage", "Archiv beschädigt: keine ZIP-Datei"},
  };
  for (const auto& c : cases) {
    const std::string version = "v-" + std::to_string(&c - cases);
    serve_game("/games/bad.zip", c.zip);
    add_entry("g", version, server.url("/games/bad.zip"));
    auto result = install_game(env(), *state, "g");
    ASSERT_FALSE(result) << c.label;
    EXPECT_EQ(result.error(), c.error) << c.label;
    // The archive is kept after a pack error, and no runtimes folder is made, since these failures
    // come before the engine step.
    EXPECT_TRUE(fs::exists(download::partial_download_path(dir.path(), "g", version))) << c.label;
  }
  EXPECT_TRUE(installs().empty());
  EXPECT_FALSE(fs::exists(dir / "runtimes"));
}

// A patch of 0 is left out of the runtime text, any other patch is appended; majors 2 and 10 are
// refused while 3, 4 and 9 are read, and a minor at the 32-bit maximum prints in full.
TEST(PackHeader, RuntimeTextAndChecks) {
  test::TempDir dir;
  struct Case {
    std::string bytes;
    std::string result;  // runtime text, or the error
  } cases[] = {
      {test::pack_bytes(4, 3, 0), "4.3"},
      {test::pack_bytes(4, 3, 1), "4.3.1"},
      {test::pack_bytes(3, 2, 3), "3.2.3"},
      {test::pack_bytes(9, 0, 0, ""), "9.0"},
      {test::pack_bytes(3, 4294967295u, 7), "3.4294967295.7"},
      {test::pack_bytes(2, 1, 0), "Unbekannte Godot-Version im Spielpaket."},
      {test::pack_bytes(10, 0, 0), "Unbekannte Godot-Version im Spielpaket."},
      {"GDPX" + test::pack_bytes(4, 0, 0).substr(4), "Die Spieldatei ist kein Godot-Paket."},
      {test::pack_bytes(4, 0, 0, "").substr(0, 19), "Dateifehler: die Spieldatei ist kürzer als 20 Bytes"},
  };
  for (const auto& c : cases) {
    test::write_file(dir / "p.pck", c.bytes);
    auto text = read_pack_header(dir / "p.pck");
    EXPECT_EQ(text ? *text : text.error(), c.result);
  }
  std::string any_format = test::pack_bytes(4, 1, 0);
  // Changing the byte at offset 4 still yields "4.1", so the reader does not check that byte.
  any_format[4] = '\x7f';
  test::write_file(dir / "p.pck", any_format);
  EXPECT_EQ(read_pack_header(dir / "p.pck").value(), "4.1");
  EXPECT_TRUE(read_pack_header(dir / "missing.pck").error().starts_with("Dateifehler: "));
}

class InstallCommand : public InstallFixture {};

// Each refusal must happen before a download control, a request or the downloads folder exists.
// "busy" already has a control, and "running" is the id marked as running.
TEST_F(InstallCommand, ChecksBeforeAnythingIsRegistered) {
  add_entry("soon", "1.0", std::nullopt, std::nullopt, "coming-soon");
  add_entry("running", "1.0", server.url("/games/g.zip"));
  set_running("running");
  {
    std::lock_guard lock(state->download_controls.mutex);
    state->download_controls.value["busy"] = std::make_shared<DownloadControl>(kControlRun);
  }
  add_entry("busy", "1.0", server.url("/games/g.zip"));
  const std::pair<std::string, std::string> cases[] = {
      {"Bad", "Ungültige Spiel-ID: Bad"},
      {"", "Ungültige Spiel-ID: "},
      {"missing", "Dieses Spiel gibt es nicht im Shop."},
      {"soon", "Für dieses Spiel gibt es noch keinen Download."},
      {"running", "Beende zuerst das Spiel, dann kann es aktualisiert werden."},
      {"busy", "Dieses Spiel wird schon heruntergeladen."},
  };
  for (const auto& [id, error] : cases) {
    auto result = install_game(env(), *state, id);
    ASSERT_FALSE(result) << id;
    EXPECT_EQ(result.error(), error) << id;
  }
  // Only the control registered by hand above remains; no refused call left one behind.
  EXPECT_EQ(controls(), 1u);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(fs::exists(dir / "downloads"));

  // The status is not looked at; another game running does not matter.
  add_entry("later", "1.0", server.url("/games/g.zip"), std::nullopt, "coming-soon");
  EXPECT_TRUE(install_game(env(), *state, "later"));
}

TEST_F(InstallCommand, ASecondCallForTheSameGameIsRefusedWhileTheFirstRuns) {
  // 512-byte pieces 5 ms apart keep the first download going long enough for the second call.
  serve_game("/games/g.zip", game_archive, 5ms);
  std::expected<Installation, std::string> first;
  std::thread t([&] { first = install_game(env(), *state, "g"); });
  // Waiting for the first request ensures the first call is already downloading before the second
  // call starts.
  ASSERT_TRUE(server.wait_for_requests(1));
  auto second = install_game(env(), *state, "g");
  t.join();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "Dieses Spiel wird schon heruntergeladen.");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(controls(), 0u);
}

TEST_F(InstallCommand, PauseKeepsThePartialArchiveAndTheNextCallResumes) {
  serve_game("/games/g.zip", game_archive, 5ms);
  const fs::path partial = download::partial_download_path(dir.path(), "g", "1.0");
  host.on_progress = [&](const nlohmann::json& e) {
    // Pauses on the first progress event that reports downloaded bytes.
    if (e["phase"] == "game" && e["doneBytes"] > 0) pause_install(*state, "g");
  };
  auto paused = install_game(env(), *state, "g");
  ASSERT_FALSE(paused);
  EXPECT_EQ(paused.error(), "PAUSED");
  EXPECT_EQ(controls(), 0u);
  const auto kept = fs::file_size(partial);
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, game_archive.size());
  // The kept file is an exact prefix of the archive, so the resume asks "bytes=kept-".
  EXPECT_EQ(test::read_file(partial), game_archive.substr(0, kept));

  host.on_progress = nullptr;
  server.clear_requests();
  auto resumed = install_game(env(), *state, "g");
  ASSERT_TRUE(resumed) << resumed.error();
  EXPECT_EQ(server.requests_to("GET", "/games/g.zip").at(0).header("Range"), "bytes=" + std::to_string(kept) + "-");
  EXPECT_TRUE(fs::exists(dir / "games/g/data/game.pck"));
}

TEST_F(InstallCommand, CancelDeletesOnlyThisGamesArchive) {
  serve_game("/games/g.zip", game_archive, 5ms);
  // Names that share the "g-" prefix, another version of g and an engine archive must all survive
  // the cancel of g 1.0.
  test::write_file(dir / "downloads/g-pro-1.0.zip.part", "another game's");
  test::write_file(dir / "downloads/g-0.9.zip.part", "an older version's");
  test::write_file(dir / "downloads/Godot_v3.2-stable_x11.64.zip.part", "engine");
  host.on_progress = [&](const nlohmann::json& e) {
    if (e["phase"] == "game" && e["doneBytes"] > 0) {
      ASSERT_TRUE(cancel_install(*state, "g"));
    }
  };
  auto result = install_game(env(), *state, "g");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "CANCELLED");
  EXPECT_EQ(controls(), 0u);
  EXPECT_FALSE(fs::exists(dir / "downloads/g-1.0.zip.part"));
  EXPECT_TRUE(fs::exists(dir / "downloads/g-pro-1.0.zip.part"));
  EXPECT_TRUE(fs::exists(dir / "downloads/g-0.9.zip.part"));
  EXPECT_TRUE(fs::exists(dir / "downloads/Godot_v3.2-stable_x11.64.zip.part"));
}

TEST_F(InstallCommand, CancelDuringTheEngineDownloadKeepsTheEngineArchive) {
  // 256-byte engine pieces 20 ms apart leave time to cancel during the runtime phase.
  serve_engine("3.2", 20ms);
  const auto engine_partial = dir / "downloads" / (runtime::engine_names("3.2").archive + ".part");
  host.on_progress = [&](const nlohmann::json& e) {
    if (e["phase"] == "runtime" && e["doneBytes"] > 0) {
      ASSERT_TRUE(cancel_install(*state, "g"));
    }
  };
  auto result = install_game(env(), *state, "g");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "CANCELLED");
  EXPECT_FALSE(fs::exists(download::partial_download_path(dir.path(), "g", "1.0")));
  ASSERT_TRUE(fs::exists(engine_partial));
  EXPECT_GT(fs::file_size(engine_partial), 0u);
  // The game archive and staging folder go while the partly downloaded engine archive stays for a
  // later install.
  EXPECT_FALSE(fs::exists(dir / "games/.staging-g"));
  EXPECT_FALSE(fs::exists(dir / "games/g"));
}

// A cancel at any step before the swap ends the install: the call rejects with "CANCELLED", the
// game archive and the staging folder go, and an installed version stays as it was.
struct CancelCase {
  // Printed by PrintTo and used as the test-name suffix.
  const char* name;
  bool update;          // version 1.0 is installed first; the cancelled install is 2.0
  bool engine_present;  // the cancelled install finds its engine installed
  const char* phase;    // the cancel comes with this phase's first event ("runtime": its last)
};

// Makes gtest print the case name instead of the struct's raw bytes.
void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }

class CancelBeforeTheSwap : public InstallFixture, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelBeforeTheSwap, EndsTheInstallAndKeepsTheInstalledVersion) {
  const CancelCase& c = GetParam();
  std::string version = "1.0";
  std::string engine = "3.2";
  if (c.update) {
    ASSERT_TRUE(install_game(env(), *state, "g"));
    version = "2.0";
    if (!c.engine_present) engine = "3.3";
    // The 2.0 pack asks for 3.2 when the engine is to be present and 3.3 otherwise, and only 3.3
    // is then served.
    serve_game("/games/g2.zip", game_zip(version, 3, engine == "3.2" ? 2 : 3, 0));
    if (!c.engine_present) serve_engine(engine);
    add_entry("g", version, server.url("/games/g2.zip"));
    host.clear();
  } else if (c.engine_present) {
    test::write_file(dir / "runtimes/godot-3.2/godot", "engine");
  }
  const auto before = installs();
  // No installs file exists before a fresh install, so the comparison applies only to updates.
  const std::string file_before = c.update ? test::read_file(dir / "installs.json") : "";

  bool asked = false;
  host.on_progress = [&](const nlohmann::json& e) {
    // For the runtime phase the cancel waits until the engine download reports all its bytes, so
    // it lands during the check rather than mid-download.
    const bool last_piece = e["doneBytes"] == e["totalBytes"] && e["doneBytes"] > 0;
    if (!asked && e["phase"] == c.phase && (e["phase"] != "runtime" || last_piece)) {
      asked = true;
      ASSERT_TRUE(cancel_install(*state, "g"));
    }
  };
  auto result = install_game(env(), *state, "g");
  ASSERT_TRUE(asked);
  ASSERT_FALSE(result) << "installed " << result->version;
  EXPECT_EQ(result.error(), "CANCELLED");
  EXPECT_EQ(controls(), 0u);
  EXPECT_NE(host.phases().back(), "done");

  EXPECT_FALSE(fs::exists(download::partial_download_path(dir.path(), "g", version)));
  EXPECT_FALSE(fs::exists(dir / "games/.staging-g"));
  EXPECT_FALSE(fs::exists(dir / "games/.old-g"));
  EXPECT_EQ(installs(), before);
  if (c.update) {
    EXPECT_EQ(test::read_file(dir / "games/g/readme.txt"), "version 1.0");
    EXPECT_EQ(test::read_file(dir / "installs.json"), file_before);
  } else {
    EXPECT_FALSE(fs::exists(dir / "games/g"));
    EXPECT_FALSE(fs::exists(dir / "installs.json"));
  }
  // An engine build whose check had begun is finished: it serves the next install.
  EXPECT_TRUE(fs::is_regular_file(runtime::runtime_exe_path(dir.path(), engine)));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, CancelBeforeTheSwap,
    ::testing::Values(CancelCase{"while_unpacking", false, true, "unpack"},
                      CancelCase{"while_unpacking_an_update", true, true, "unpack"},
                      CancelCase{"while_the_engine_is_checked", false, false, "runtime"},
                      CancelCase{"while_the_engine_of_an_update_is_checked", true, false, "runtime"}),
    [](const auto& info) { return std::string(info.param.name); });

// A pause that comes while the archive is unpacked gives up nothing: the unpacking runs to its
// end, the install pauses before the missing engine is fetched (with the engine there it
// completes, below), and the next call goes on from the end of the whole archive.
TEST_F(InstallCommand, APauseWhileUnpackingTakesEffectBeforeTheEngineIsFetched) {
  host.on_progress = [&](const nlohmann::json& e) {
    // Pauses on each unpack event; the pause is honoured only at the following step.
    if (e["phase"] == "unpack") pause_install(*state, "g");
  };
  auto paused = install_game(env(), *state, "g");
  ASSERT_FALSE(paused);
  EXPECT_EQ(paused.error(), "PAUSED");
  EXPECT_EQ(host.phases(), (std::vector<std::string>{"game", "unpack"}));
  const fs::path partial = download::partial_download_path(dir.path(), "g", "1.0");
  EXPECT_EQ(test::read_file(partial), game_archive);
  EXPECT_TRUE(fs::exists(dir / "games/.staging-g/data/game.pck"));
  // No checksum request at all shows the pause stopped the install before the engine step.
  EXPECT_TRUE(server.requests_to("GET", std::string(kBase) + "/3.2-stable/SHA512-SUMS.txt").empty());

  host.on_progress = nullptr;
  server.clear_requests();
  auto resumed = install_game(env(), *state, "g");
  ASSERT_TRUE(resumed) << resumed.error();
  EXPECT_EQ(server.requests_to("GET", "/games/g.zip").at(0).header("Range"),
            "bytes=" + std::to_string(game_archive.size()) + "-");
  EXPECT_TRUE(fs::exists(dir / "games/g/data/game.pck"));
}

TEST_F(InstallCommand, APauseAfterTheLastPieceHasNoEffect) {
  // With the engine already installed no step remains at which the pause is honoured, so the
  // install completes.
  test::write_file(dir / "runtimes/godot-3.2/godot", "engine");
  host.on_progress = [&](const nlohmann::json& e) {
    if (e["phase"] == "unpack") pause_install(*state, "g");
  };
  EXPECT_TRUE(install_game(env(), *state, "g"));
}

TEST_F(InstallCommand, AFailedSaveKeepsTheNewRecordInMemory) {
  // A folder at the installs.json path makes the final save fail after the swap.
  fs::create_directories(dir / "installs.json/blocked");
  auto result = install_game(env(), *state, "g");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Dateifehler: ")) << result.error();
  ASSERT_EQ(installs().size(), 1u);
  // The game folder is already swapped in and the record added in memory, but no done event is
  // sent.
  EXPECT_TRUE(fs::exists(dir / "games/g/data/game.pck"));
  EXPECT_NE(host.phases().back(), "done");
}

}  // namespace
}  // namespace forge::install
