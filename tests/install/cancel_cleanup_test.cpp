#include <gtest/gtest.h>

#include <set>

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
};

struct CleanupCase {
  const char* name;
  const char* cancel;
  std::vector<std::string> catalog;     // ids in the catalog
  std::vector<std::string> installed;   // ids with an installation record
  std::vector<std::string> installing;  // ids with a running install
  std::set<std::string> deleted;
  const char* version = "";  // the catalog version of every catalog game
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

  ASSERT_TRUE(cancel_install(state, c.cancel));

  for (const auto& f : kFiles) {
    EXPECT_EQ(fs::exists(dir / "downloads" / f), !c.deleted.contains(f)) << f;
  }
  EXPECT_TRUE(fs::is_directory(dir / "downloads" / "abc-2.0.zip.part"));
  for (const auto& id : c.installing) EXPECT_EQ(state.download_controls.value[id]->load(), kControlRun) << id;
}

// "abc-pro.zip.part" can only be abc's download of a version "pro": another game's names always
// carry "-" after the id. "abc-pro-1.0.zip.part" may be abc-pro's, known or not, and stays.
const std::set<std::string> kAbcFiles = {"abc-1.0.zip.part", "abc-0.9.zip.part", "abc-.zip.part",
                                         "abc-pro.zip.part"};

std::set<std::string> with(std::set<std::string> files, const std::string& more) {
  files.insert(more);
  return files;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CancelCleanup,
    ::testing::Values(
        CleanupCase{"abc_with_abc_pro_in_catalog", "abc", {"abc", "abc-pro"}, {}, {}, kAbcFiles},
        CleanupCase{"abc_with_abc_pro_installed", "abc", {}, {"abc-pro"}, {}, kAbcFiles},
        CleanupCase{"abc_while_abc_pro_installs", "abc", {}, {}, {"abc-pro"}, kAbcFiles},
        CleanupCase{"abc_with_abc_pro_unknown", "abc", {"abc"}, {}, {}, kAbcFiles},
        CleanupCase{"abc_with_nothing_known", "abc", {}, {}, {}, kAbcFiles},
        // A version with "-" reads like another game's name; it is abc's when the catalog says so.
        CleanupCase{"abc_whose_version_has_a_dash", "abc", {"abc"}, {}, {}, with(kAbcFiles, "abc-v2-rc1.zip.part"),
                    "v2-rc1"},
        CleanupCase{"abc_version_that_a_known_game_could_own", "abc", {"abc", "abc-pro"}, {}, {}, kAbcFiles,
                    "pro-1.0"},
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

TEST(IsLeftOver, ReadsOnlyNamesTheLauncherWritesAndKeepsWhatAnotherIdCouldOwn) {
  const KnownGames none;
  const std::string id63(63, 'a');
  const std::pair<std::string, bool> cases[] = {
      {"moon-1.0.zip.part", true},
      {"moon-v1.0-beta.zip.part", true},  // "v1.0" holds a character no id has
      {"moon-base-1.0.zip.part", false},
      {"moon--1.0.zip.part", false},  // "moon-" is a valid id too
      {"moon-2024-05.zip.part", false},
      {"moon-1\xEF\xBF\xBD.zip.part", false},  // a character the version form never holds
      {"moon-1.zip", false},
      {"moon.zip.part", false},
      {"moonbase-1.0.zip.part", false},
  };
  for (const auto& [name, left_over] : cases) EXPECT_EQ(is_left_over(name, "moon", none), left_over) << name;
  // No id is longer than 64 bytes, so a 63-byte id has no longer one that could own the name.
  EXPECT_TRUE(is_left_over(id63 + "-b-1.0.zip.part", id63, none));
  EXPECT_FALSE(is_left_over(std::string(62, 'a') + "-b-1.0.zip.part", std::string(62, 'a'), none));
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
