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
    "abc-pro.zip.part",      "Godot_v4.3-stable_win64.exe.zip.part",
};

struct CleanupCase {
  const char* name;
  const char* cancel;
  std::vector<std::string> catalog;     // ids in the catalog
  std::vector<std::string> installed;   // ids with an installation record
  std::vector<std::string> installing;  // ids with a running install
  std::set<std::string> deleted;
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
// carry "-" after the id.
const std::set<std::string> kAbcFiles = {"abc-1.0.zip.part", "abc-0.9.zip.part", "abc-.zip.part",
                                         "abc-pro.zip.part"};

INSTANTIATE_TEST_SUITE_P(
    Table, CancelCleanup,
    ::testing::Values(
        CleanupCase{"abc_with_abc_pro_in_catalog", "abc", {"abc", "abc-pro"}, {}, {}, kAbcFiles},
        CleanupCase{"abc_with_abc_pro_installed", "abc", {}, {"abc-pro"}, {}, kAbcFiles},
        CleanupCase{"abc_while_abc_pro_installs", "abc", {}, {}, {"abc-pro"}, kAbcFiles},
        // A game the launcher does not know at all: its name reads as a version of abc.
        CleanupCase{"abc_with_abc_pro_unknown",
                    "abc",
                    {"abc"},
                    {},
                    {},
                    {"abc-1.0.zip.part", "abc-0.9.zip.part", "abc-.zip.part", "abc-pro-1.0.zip.part",
                     "abc-pro.zip.part"}},
        CleanupCase{"abc_pro_itself", "abc-pro", {"abc", "abc-pro"}, {}, {}, {"abc-pro-1.0.zip.part"}},
        CleanupCase{"game_without_files", "moon", {"abc", "abc-pro"}, {}, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CancelCleanup, AMissingDownloadsFolderIsFine) {
  test::TempDir dir;
  AppState state;
  state.data_dir = dir.path();
  EXPECT_TRUE(cancel_install(state, "abc"));
  EXPECT_FALSE(fs::exists(dir / "downloads"));
}

TEST(PartialDownloadOwner, TheLongestKnownIdOwnsTheName) {
  const std::set<std::string> known = {"abc", "abc-pro", "abc-pro-max"};
  EXPECT_EQ(partial_download_owner("abc-pro-max-2.zip.part", known), "abc-pro-max");
  EXPECT_EQ(partial_download_owner("abc-pro-2.zip.part", known), "abc-pro");
  EXPECT_EQ(partial_download_owner("abc-2.zip.part", known), "abc");
  EXPECT_EQ(partial_download_owner("abc-v_1.0-beta.zip.part", known), "abc");
  // Not a name the launcher writes: a character the version form never holds, or another ending.
  EXPECT_EQ(partial_download_owner("abc-1\xEF\xBF\xBD.zip.part", known), std::nullopt);
  EXPECT_EQ(partial_download_owner("abc-1.zip", known), std::nullopt);
  EXPECT_EQ(partial_download_owner("abc.zip.part", known), std::nullopt);
}

TEST(PartialDownloadPath, WritesTheVersionInTheFileNameForm) {
  EXPECT_EQ(download::partial_file_name("moon", "1.0 beta/2"), "moon-1.0_beta_2.zip.part");
  EXPECT_EQ(download::partial_file_name("moon", "v1.0-rc.1"), "moon-v1.0-rc.1.zip.part");
  EXPECT_EQ(download::partial_file_name("moon", "gr\xC3\xBC\xF0\x9F\x8E\xAE"), "moon-gr__.zip.part");
  EXPECT_EQ(download::partial_file_name("moon", ""), "moon-.zip.part");
  EXPECT_EQ(download::partial_download_path("/data", "moon", "..\\x"), fs::path("/data/downloads/moon-.._x.zip.part"));
  // Every name made this way is owned by its game again.
  const std::set<std::string> known = {"moon", "moon-base"};
  EXPECT_EQ(partial_download_owner(download::partial_file_name("moon", "1.0 beta/2"), known), "moon");
}

}  // namespace
}  // namespace forge::install
