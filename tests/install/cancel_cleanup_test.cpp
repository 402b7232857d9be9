#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "account/service.hpp"
#include "download/partial_file.hpp"
#include "install/control_commands.hpp"
#include "support/temp_dir.hpp"

namespace forge::install {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kFiles = {
    "abc-1.0.zip.part",      "abc-0.9.zip.part",    "abc-.zip.part",     "abc.zip.part",
    "xabc-1.0.zip.part",     "abc-pro-1.0.zip.part", "abc-1.0.zip",       "abc-1 0.zip.part",
    "abc-pro.zip.part",      "Godot_v4.3-stable_win64.exe.zip.part", "abc-v2-rc1.zip.part",
    "abc-2024-05.zip.part",  "abc-build-7.zip.part",
};

struct CleanupCase {
  const char* name;
  const char* cancel;
  std::vector<std::string> catalog;     // ids in the catalog
  std::vector<std::string> installed;   // ids with an installation record
  std::vector<std::string> installing;  // ids with a running install
  std::set<std::string> deleted;
  const char* version = "";             // the catalog version of every catalog game
  std::vector<std::string> library = {};  // ids in the open account's library
};

void PrintTo(const CleanupCase& c, std::ostream* os) { *os << c.name; }

class CancelCleanup : public ::testing::TestWithParam<CleanupCase> {};

TEST_P(CancelCleanup, DeletesOnlyThePartialDownloadsOfTheCancelledGame) {
  const CleanupCase& c = GetParam();
  test::TempDir dir;
  for (const auto& f : kFiles) test::write_file(dir / "downloads" / f, "x");
  fs::create_directories(dir / "downloads" / "abc-2.0.zip.part");  // a folder is never removed

  AppState state;
  state.data_dir = dir.path();
  for (const auto& id : c.catalog) {
    catalog::CatalogEntry e;
    e.game.id = id;
    e.game.version = c.version;
    state.catalog.value.entries.push_back(e);
  }
  for (const auto& id : c.installed) state.installs.value.push_back({id, "1.0", "2026-01-01T00:00:00Z", "g.pck", "4.3"});
  for (const auto& id : c.installing)
    state.download_controls.value[id] = std::make_shared<DownloadControl>(kControlRun);
  account::AccountStore store;
  store.info.user_id = "u1";
  for (const auto& id : c.library) store.overview_games.push_back({id, "2026-01-01T00:00:00Z", 0, std::nullopt, {}});
  state.account = std::make_shared<account::AccountService>(nullptr, "https://127.0.0.1:1", "", nullptr, dir.path(),
                                                            std::move(store));

  ASSERT_TRUE(cancel_install(state, c.cancel));

  for (const auto& f : kFiles) {
    EXPECT_EQ(fs::exists(dir / "downloads" / f), !c.deleted.contains(f)) << f;
  }
  EXPECT_TRUE(fs::is_directory(dir / "downloads" / "abc-2.0.zip.part"));
  for (const auto& id : c.installing) EXPECT_EQ(state.download_controls.value[id]->load(), kControlRun) << id;
}

// Every version of abc's own downloads: "abc-v2-rc1", "abc-2024-05" and "abc-build-7" are abc's
// versions, as no game "abc-v2", "abc-2024" or "abc-build" is known.
const std::set<std::string> kAbcFiles = {"abc-1.0.zip.part",     "abc-0.9.zip.part",    "abc-.zip.part",
                                         "abc-pro.zip.part",     "abc-v2-rc1.zip.part", "abc-2024-05.zip.part",
                                         "abc-build-7.zip.part"};

std::set<std::string> with(std::set<std::string> files, const std::string& more) {
  files.insert(more);
  return files;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CancelCleanup,
    ::testing::Values(
        CleanupCase{"abc_with_abc_pro_in_catalog", "abc", {"abc", "abc-pro"}, {}, {}, kAbcFiles},
        CleanupCase{"abc_with_abc_pro_installed", "abc", {}, {"abc-pro"}, {}, kAbcFiles},
        CleanupCase{"abc_with_abc_pro_in_the_library", "abc", {"abc"}, {}, {}, kAbcFiles, "", {"abc-pro"}},
        CleanupCase{"abc_while_abc_pro_installs", "abc", {}, {}, {"abc-pro"}, kAbcFiles},
        // Nobody knows a game abc-pro: the file is abc's download of its version "pro-1.0".
        CleanupCase{"abc_with_abc_pro_unknown", "abc", {"abc"}, {}, {}, with(kAbcFiles, "abc-pro-1.0.zip.part")},
        CleanupCase{"abc_with_nothing_known", "abc", {}, {}, {}, with(kAbcFiles, "abc-pro-1.0.zip.part")},
        // The catalog has moved on to another version: the older ones go all the same.
        CleanupCase{"abc_after_a_version_change", "abc", {"abc"}, {}, {}, with(kAbcFiles, "abc-pro-1.0.zip.part"),
                    "2024-06"},
        // A known game with a longer id keeps the name, even when abc's current version reads the same.
        CleanupCase{"abc_version_that_a_known_game_could_own", "abc", {"abc", "abc-pro"}, {}, {}, kAbcFiles,
                    "pro-1.0"},
        CleanupCase{"a_known_game_abc_2024", "abc", {"abc", "abc-2024"}, {}, {}, [] {
                      auto files = with(kAbcFiles, "abc-pro-1.0.zip.part");
                      files.erase("abc-2024-05.zip.part");
                      return files;
                    }()},
        CleanupCase{"abc_pro_itself", "abc-pro", {"abc", "abc-pro"}, {}, {}, {"abc-pro-1.0.zip.part"}},
        // A running install of abc could be writing "abc-pro-1.0.zip.part" as its version "pro-1.0".
        CleanupCase{"abc_pro_while_abc_installs", "abc-pro", {"abc", "abc-pro"}, {}, {"abc"}, {}},
        CleanupCase{"game_without_files", "moon", {"abc", "abc-pro"}, {}, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CancelCleanup, AMissingDownloadsFolderIsFine) {
  test::TempDir dir;
  AppState state;
  state.data_dir = dir.path();
  EXPECT_TRUE(cancel_install(state, "abc"));
  EXPECT_FALSE(fs::exists(dir / "downloads"));
}

TEST(CancelCleanup, WithoutARunningInstallTheStagingFolderIsMovedAsideAndDeletedByItsJob) {
  test::TempDir dir;
  test::write_file(dir / "games/.staging-abc/data/game.pck", "pack");
  test::write_file(dir / "games/.cancelled-abc.0/left.txt", "from an earlier cancel");
  test::write_file(dir / "games/.staging-abc-pro/data/game.pck", "another game's");
  AppState state;
  state.data_dir = dir.path();

  std::vector<std::function<void()>> jobs;
  ASSERT_TRUE(cancel_install(state, "abc", [&](std::function<void()> job) { jobs.push_back(std::move(job)); }));
  EXPECT_FALSE(fs::exists(dir / "games/.staging-abc"));
  // The next free name: an earlier cancel's folder is left to its own job or the next start.
  EXPECT_EQ(test::read_file(dir / "games/.cancelled-abc.1/data/game.pck"), "pack");
  ASSERT_EQ(jobs.size(), 1u);
  jobs[0]();
  EXPECT_FALSE(fs::exists(dir / "games/.cancelled-abc.1"));
  EXPECT_TRUE(fs::exists(dir / "games/.cancelled-abc.0/left.txt"));
  EXPECT_TRUE(fs::exists(dir / "games/.staging-abc-pro/data/game.pck"));

  // Nothing to move: no job.
  jobs.clear();
  ASSERT_TRUE(cancel_install(state, "abc", [&](std::function<void()> job) { jobs.push_back(std::move(job)); }));
  EXPECT_TRUE(jobs.empty());

  // While an install of the game runs, its staging folder is its own.
  test::write_file(dir / "games/.staging-abc/data/game.pck", "being unpacked");
  state.download_controls.value["abc"] = std::make_shared<DownloadControl>(kControlRun);
  ASSERT_TRUE(cancel_install(state, "abc", [&](std::function<void()> job) { jobs.push_back(std::move(job)); }));
  EXPECT_TRUE(jobs.empty());
  EXPECT_EQ(test::read_file(dir / "games/.staging-abc/data/game.pck"), "being unpacked");
  EXPECT_EQ(state.download_controls.value["abc"]->load(), kControlCancel);
}

TEST(CancelCleanup, TheStartDeletesWhatCancelsLeftMovedAsideAndNothingElse) {
  test::TempDir dir;
  for (const char* path : {"games/.cancelled-abc.0/a/b.txt", "games/.cancelled-moon.3/x", "games/.staging-abc/x",
                           "games/.old-abc/x", "games/abc/x", "games/cancelled-abc.0/x"})
    test::write_file(dir / path, "x");
  remove_cancelled_folders(dir.path());
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir / "games")) left.insert(entry.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{".staging-abc", ".old-abc", "abc", "cancelled-abc.0"}));
  remove_cancelled_folders(dir / "missing");  // no folder games: nothing to do
}

TEST(IsLeftOver, ReadsOnlyNamesTheLauncherWritesAndKeepsWhatALongerKnownIdOwns) {
  const KnownGames none;
  const std::pair<std::string, bool> cases[] = {
      {"moon-1.0.zip.part", true},
      {"moon-v1.0-beta.zip.part", true},
      {"moon-base-1.0.zip.part", true},
      {"moon--1.0.zip.part", true},
      {"moon-2024-05.zip.part", true},
      {"moon-1\xEF\xBF\xBD.zip.part", false},  // a character the version form never holds
      {"moon-1.zip", false},
      {"moon.zip.part", false},
      {"moonbase-1.0.zip.part", false},
  };
  for (const auto& [name, left_over] : cases) EXPECT_EQ(is_left_over(name, "moon", none), left_over) << name;

  EXPECT_FALSE(is_left_over("moon-base-1.0.zip.part", "moon", KnownGames{{"moon-base"}, {}}));
  EXPECT_FALSE(is_left_over("moon-base-1.0.zip.part", "moon", KnownGames{{}, {"moon-base"}}));
  EXPECT_FALSE(is_left_over("moon--1.0.zip.part", "moon", KnownGames{{"moon-"}, {}}));
  // Only a longer id takes a name away; "moo" does not own moon's files.
  EXPECT_TRUE(is_left_over("moon-base-1.0.zip.part", "moon", KnownGames{{"moo", "moon", "moon-bas"}, {}}));
  EXPECT_TRUE(is_left_over("moon-base-1.0.zip.part", "moon-base", KnownGames{{"moon"}, {}}));
}

TEST(PartialDownloadPath, WritesTheVersionInTheFileNameForm) {
  EXPECT_EQ(download::partial_file_name("moon", "1.0 beta/2"), "moon-1.0_beta_2.zip.part");
  EXPECT_EQ(download::partial_file_name("moon", "v1.0-rc.1"), "moon-v1.0-rc.1.zip.part");
  EXPECT_EQ(download::partial_file_name("moon", "gr\xC3\xBC\xF0\x9F\x8E\xAE"), "moon-gr__.zip.part");
  EXPECT_EQ(download::partial_file_name("moon", ""), "moon-.zip.part");
  EXPECT_EQ(download::partial_download_path("/data", "moon", "..\\x"), fs::path("/data/downloads/moon-.._x.zip.part"));
  // Every name made this way is a left-over of its game again.
  EXPECT_TRUE(is_left_over(download::partial_file_name("moon", "1.0 beta/2"), "moon", KnownGames{{"moon-base"}}));
}

}  // namespace
}  // namespace forge::install
