// installs.json: its exact form, overlapping saves, and the uninstall command that rewrites it.
#include "install/installs_file.hpp"

#include <thread>

#include "install/control_commands.hpp"
#include "install/game_folder.hpp"
#include "install_fixture.hpp"

namespace forge::install {
namespace {

namespace fs = std::filesystem;
using testing::InstallFixture;

// Every record shares version, fixed timestamp and runtime "3.2", so tests can tell records apart
// by id alone.
Installation record(std::string id, std::string pack = "g.pck") {
  return Installation{std::move(id), "1.0", "2026-01-02T03:04:05Z", std::move(pack), "3.2"};
}

TEST(InstallsFile, TextForm) {
  // An empty list is exactly "[]" with no newline; the full form uses two-space indents, no
  // trailing newline, keeps non-ASCII characters as they are and escapes only the quotes.
  EXPECT_EQ(installs_file_text({}), "[]");
  EXPECT_EQ(installs_file_text({record("g", "sub/Grüße \"x\".pck")}),
            "[\n"
            "  {\n"
            "    \"gameId\": \"g\",\n"
            "    \"version\": \"1.0\",\n"
            "    \"installedAt\": \"2026-01-02T03:04:05Z\",\n"
            "    \"packFile\": \"sub/Grüße \\\"x\\\".pck\",\n"
            "    \"runtime\": \"3.2\"\n"
            "  }\n"
            "]");
  // Two records are joined by "},\n  {" after the last key of the first.
  EXPECT_NE(installs_file_text({record("a"), record("b")}).find("\"runtime\": \"3.2\"\n  },\n  {\n"), std::string::npos);
}

class InstallsState : public InstallFixture {
 protected:
  // Replaces only the in-memory list; nothing is written until save_installs is called.
  void set(std::vector<Installation> list) {
    std::lock_guard lock(state->installs.mutex);
    state->installs.value = std::move(list);
  }
};

TEST_F(InstallsState, SaveWritesTheListAndReadsBack) {
  set({record("a"), record("b")});
  ASSERT_TRUE(save_installs(*state));
  const auto text = test::read_file(dir / "installs.json");
  EXPECT_EQ(text, installs_file_text({record("a"), record("b")}));
  EXPECT_EQ(read_installs(dir.path()).size(), 2u);
  // get_installs gives the compact form with the same keys in the same order as the file.
  EXPECT_EQ(get_installs(*state),
            R"([{"gameId":"a","version":"1.0","installedAt":"2026-01-02T03:04:05Z","packFile":"g.pck","runtime":"3.2"},)"
            R"({"gameId":"b","version":"1.0","installedAt":"2026-01-02T03:04:05Z","packFile":"g.pck","runtime":"3.2"}])");
}

TEST_F(InstallsState, OverlappingSavesEndWithTheListCopiedLast) {
  // Four writers each append and save 200 times. Whichever save copies the list last sees all 800
  // records, and the file must be exactly the text form of what it holds, so no two saves may
  // interleave their writes.
  constexpr int kRounds = 200;
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kRounds; ++i) {
        {
          std::lock_guard lock(state->installs.mutex);
          state->installs.value.push_back(record("w" + std::to_string(w) + "-" + std::to_string(i)));
        }
        // Inside the thread lambda a failed ASSERT only returns from the lambda; the count check
        // below then reports it.
        ASSERT_TRUE(save_installs(*state));
      }
    });
  }
  for (auto& t : writers) t.join();
  const auto on_disk = read_installs(dir.path());
  EXPECT_EQ(on_disk.size(), 4u * kRounds);
  EXPECT_EQ(test::read_file(dir / "installs.json"), installs_file_text(on_disk));
}

TEST_F(InstallsState, UninstallRemovesTheFolderAndRecordButNotTheEngine) {
  set({record("a"), record("g"), record("g"), record("b")});
  test::write_file(dir / "games/g/data/game.pck", "pack");
  test::write_file(dir / "runtimes/godot-3.2/godot", "engine");
  test::write_file(dir / "downloads/g-2.0.zip.part", "partial");
  test::write_file(dir / "games/.staging-g/x", "staging");
  ASSERT_TRUE(uninstall_game(*state, "g"));
  EXPECT_FALSE(fs::exists(dir / "games/g"));
  EXPECT_TRUE(fs::exists(dir / "runtimes/godot-3.2/godot"));
  EXPECT_TRUE(fs::exists(dir / "downloads/g-2.0.zip.part"));
  EXPECT_TRUE(fs::exists(dir / "games/.staging-g/x"));
  const auto left = read_installs(dir.path());
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].gameId, "a");
  EXPECT_EQ(left[1].gameId, "b");

  // Not installed: answered all the same, and the file is written unchanged.
  const auto before = test::read_file(dir / "installs.json");
  // Deleting the file first shows that the no-op uninstall writes it again, with the same content.
  fs::remove(dir / "installs.json");
  ASSERT_TRUE(uninstall_game(*state, "never"));
  EXPECT_EQ(test::read_file(dir / "installs.json"), before);
}

TEST_F(InstallsState, UninstallRefusals) {
  set({record("g"), record("other")});
  test::write_file(dir / "games/g/x", "x");
  test::write_file(dir / "games/other/x", "x");
  set_running("g");
  // Ids are case-sensitive: "G" is rejected as invalid before any lookup, while "g" reaches the
  // running check.
  EXPECT_EQ(uninstall_game(*state, "G").error(), "Ungültige Spiel-ID: G");
  EXPECT_EQ(uninstall_game(*state, "g").error(), "Beende zuerst das Spiel.");
  EXPECT_TRUE(fs::exists(dir / "games/g/x"));
  EXPECT_EQ(installs().size(), 2u);
  ASSERT_TRUE(uninstall_game(*state, "other"));  // another game running does not matter
  EXPECT_FALSE(fs::exists(dir / "games/other"));

  // A save that fails: the record is gone from memory, the file lags behind.
  fs::remove(dir / "installs.json");
  // A folder in place of installs.json makes the save fail.
  fs::create_directories(dir / "installs.json/blocked");
  {
    std::lock_guard lock(state->running.mutex);
    state->running.value.reset();
  }
  // The running mark was cleared just above, so this call gets past the running check and fails
  // only at the save.
  auto failed = uninstall_game(*state, "g");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Dateifehler: ")) << failed.error();
  EXPECT_TRUE(installs().empty());
  // Empty rather than ["g"], because "other" was uninstalled earlier in this test.
  EXPECT_EQ(get_installs(*state), "[]");
}

TEST(SwapGameDir, MovesTheOldVersionAsideAndRemovesIt) {
  test::TempDir dir;
  const auto games = dir / "games";
  test::write_file(games / ".staging-g/new.txt", "new");
  // Arguments are the old copy, the target and the staging folder; with no existing target the
  // staging folder is simply moved in.
  ASSERT_TRUE(swap_game_dir(games / ".old-g", games / "g", games / ".staging-g"));  // first install
  EXPECT_EQ(test::read_file(games / "g/new.txt"), "new");

  test::write_file(games / ".staging-g/newer.txt", "newer");
  // A leftover old copy from an earlier failed swap is cleared rather than blocking the move
  // aside.
  test::write_file(games / ".old-g/left.txt", "left from a failed swap");
  ASSERT_TRUE(swap_game_dir(games / ".old-g", games / "g", games / ".staging-g"));
  EXPECT_EQ(test::read_file(games / "g/newer.txt"), "newer");
  EXPECT_FALSE(fs::exists(games / "g/new.txt"));
  EXPECT_FALSE(fs::exists(games / ".old-g"));
  EXPECT_FALSE(fs::exists(games / ".staging-g"));

  // No staging folder: the move fails and the previous version waits as the old copy.
  auto failed = swap_game_dir(games / ".old-g", games / "g", games / ".staging-g");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Dateifehler: "));
  EXPECT_EQ(test::read_file(games / ".old-g/newer.txt"), "newer");
  EXPECT_FALSE(fs::exists(games / "g"));
}

}  // namespace
}  // namespace forge::install
