// Unpacking a game archive into its staging folder: unsafe names, folders, links, the pack choice
// and the failures.
#include "install/extract.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "support/zip_writer.hpp"

namespace forge::install {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::ZipFixtureEntry;

// Each test gets a fresh temporary folder, with the archive under downloads and the staging folder
// under games, as an install lays them out.
class Extract : public ::testing::Test {
 protected:
  // Writes the entries over the one archive path and unpacks into the same staging folder, so a
  // test may call it repeatedly; the result is the chosen pack's path relative to staging, or an
  // error text.
  std::expected<std::string, std::string> run(const std::vector<ZipFixtureEntry>& entries,
                                              std::optional<std::string> pack = std::nullopt) {
    test::write_zip(archive, entries);
    return extract_game_archive(archive, staging, pack);
  }
  // Every path below the staging folder, "/"-separated, folders with a trailing "/".
  std::set<std::string> tree() const {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(staging)) {
      std::string rel = fs::relative(e.path(), staging).generic_string();
      out.insert(e.is_directory() && !e.is_symlink() ? rel + "/" : rel);
    }
    return out;
  }

  TempDir dir;
  fs::path archive = dir / "downloads/g-1.zip.part";
  fs::path staging = dir / "games/.staging-g";
};

// Unsafe names are skipped without failing the unpack, while accepted ones land at their enclosed
// path, e.g. "C:\\x\\y.txt" at "x/y.txt", and the code page 437 name is stored as UTF-8.
TEST_F(Extract, WritesEnclosedEntriesAndSkipsUnsafeOnes) {
  auto pack = run({
      {.name = "../evil.txt", .content = "x"},
      {.name = "a/../../x", .content = "x"},
      {.name = "/abs/file.txt", .content = "abs"},
      {.name = "a/./b/../c.txt", .content = "c"},
      {.name = "C:\\x\\y.txt", .content = "y"},
      {.name = "\\\\srv\\share\\unc.txt", .content = "u"},
      {.name = "aux.txt", .content = "x"},
      {.name = "COM1.log", .content = "x"},
      {.name = "name.", .content = "x"},
      {.name = "ab:c", .content = "x"},
      {.name = "a:b", .content = "b"},
      {.name = "m\x84rchen.txt", .content = "cp437"},
      {.name = "game.pck", .content = test::pack_bytes(3, 2, 3)},
  });
  ASSERT_TRUE(pack) << pack.error();
  EXPECT_EQ(*pack, "game.pck");
  // Parent folders made for nested files appear in the tree even though no folder entry names
  // them.
  EXPECT_EQ(tree(), (std::set<std::string>{"abs/", "abs/file.txt", "a/", "a/c.txt", "x/", "x/y.txt", "unc.txt", "b",
                                           "märchen.txt", "game.pck"}));
  EXPECT_EQ(test::read_file(staging / "a/c.txt"), "c");
  EXPECT_EQ(test::read_file(staging / "märchen.txt"), "cp437");
  // These are the places outside staging where the escaping names would have landed.
  EXPECT_FALSE(fs::exists(dir / "evil.txt"));
  EXPECT_FALSE(fs::exists(dir / "games/evil.txt"));
  EXPECT_FALSE(fs::exists(dir / "x"));
}

// Entries ending in "/" or "\\" become folders, deep files get their parents, and "./x.txt"
// reaches the same path as "x.txt", so the later one overwrites instead of counting as a duplicate
// name.
TEST_F(Extract, FoldersParentsAndOverwrites) {
  auto pack = run({
      {.name = "levels.pck/", .content = ""},
      {.name = "empty\\", .content = ""},
      {.name = "sub/deep/x.pck", .content = "pack"},
      {.name = "x.txt", .content = "first"},
      {.name = "./x.txt", .content = "second"},
  });
  ASSERT_TRUE(pack) << pack.error();
  // Only regular files are candidates for the pack.
  EXPECT_EQ(*pack, "sub/deep/x.pck");  // the folder levels.pck/ is never the pack
  EXPECT_TRUE(fs::is_directory(staging / "levels.pck"));
  EXPECT_TRUE(fs::is_directory(staging / "empty"));
  EXPECT_EQ(test::read_file(staging / "x.txt"), "second");
}

// A link entry is written as a regular file holding its target text, and permission bits from the
// archive, such as setuid, do not reach the disk.
TEST_F(Extract, LinkEntriesBecomePlainFilesAndStoredModesAreIgnored) {
  auto pack = run({
      {.name = "link", .content = "/etc/passwd", .unix_mode = S_IFLNK | 0777},
      {.name = "dirlink", .content = "..", .unix_mode = S_IFLNK | 0777},
      {.name = "dirlink/escape.txt", .content = "x"},
      {.name = "setuid", .content = "x", .unix_mode = S_IFREG | 04777},
      {.name = "g.pck", .content = "p"},
  });
  // "dirlink" is a file, so a file below it cannot be made.
  ASSERT_FALSE(pack);
  // A path blocked by an earlier file gives the "Dateifehler: " prefix, and the entries written
  // before it stay on disk.
  EXPECT_TRUE(pack.error().starts_with("Dateifehler: ")) << pack.error();
  EXPECT_FALSE(fs::is_symlink(staging / "link"));
  EXPECT_EQ(test::read_file(staging / "link"), "/etc/passwd");
  EXPECT_FALSE(fs::exists(dir / "games/escape.txt"));

  // Without the blocked entry the unpack succeeds, so the written file modes can be inspected.
  auto again = run({
      {.name = "link", .content = "/etc/passwd", .unix_mode = S_IFLNK | 0777},
      {.name = "setuid", .content = "x", .unix_mode = S_IFREG | 04777},
      {.name = "g.pck", .content = "p"},
  });
  ASSERT_TRUE(again) << again.error();
  // lstat is used so that a link would be reported as a link rather than as its target.
  struct stat st {};
  ASSERT_EQ(::lstat((staging / "setuid").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // Neither setuid, setgid nor sticky bits nor any execute bit survive from the stored 04777.
  EXPECT_EQ(st.st_mode & 07000, 0u);
  EXPECT_EQ(st.st_mode & 0111, 0u);
  ASSERT_EQ(::lstat((staging / "link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

// Table of pack choices: a given name matches an exact path or else a file's base name, with exact
// case preferred ("game.pck" picks "data/game.pck" over "data/Game.PCK"). A named pack that is
// absent is not replaced by another, and an empty name finds nothing. Folders and skipped unsafe
// entries never count.
TEST_F(Extract, PackChoice) {
  const std::vector<ZipFixtureEntry> mixed = {{.name = "readme.txt", .content = "r"},
                                              {.name = "data/Game.PCK", .content = "1"},
                                              {.name = "data/game.pck", .content = "2"},
                                              {.name = "other.pck", .content = "3"}};
  struct Case {
    std::vector<ZipFixtureEntry> entries;
    std::optional<std::string> pack;
    std::optional<std::string> chosen;  // none: "Im Download fehlt die Spieldatei (.pck)."
  } cases[] = {
      {mixed, std::nullopt, "data/game.pck"},
      {mixed, "other.pck", "other.pck"},
      {mixed, "game.pck", "data/game.pck"},
      {mixed, "data/Game.PCK", "data/Game.PCK"},
      {{{.name = "content/game.pck", .content = "x"}}, "game.pck", "content/game.pck"},
      {{{.name = "mygame.pck", .content = "x"}, {.name = "other.pck", .content = "x"}}, "game.pck", std::nullopt},
      {mixed, "", std::nullopt},
      {{{.name = "GAME.PCK", .content = "x"}, {.name = ".pck", .content = "x"}}, std::nullopt, ".pck"},
      {{{.name = "x.pck/", .content = ""}}, std::nullopt, std::nullopt},
      {{{.name = "../game.pck", .content = "x"}, {.name = "aux.pck", .content = "x"}}, std::nullopt, std::nullopt},
      {{}, std::nullopt, std::nullopt},
  };
  // All cases share the archive path and staging folder, so each run also shows that the previous
  // case's files are gone.
  for (size_t i = 0; i < std::size(cases); ++i) {
    auto result = run(cases[i].entries, cases[i].pack);
    if (cases[i].chosen) {
      ASSERT_TRUE(result) << "case " << i << ": " << result.error();
      EXPECT_EQ(*result, *cases[i].chosen) << "case " << i;
    } else {
      // A wrong success prints the pack it chose.
      ASSERT_FALSE(result) << "case " << i << ": " << *result;
      EXPECT_EQ(result.error(), "Im Download fehlt die Spieldatei (.pck).") << "case " << i;
    }
  }
  // An empty archive still leaves an empty staging folder.
  EXPECT_TRUE(fs::is_directory(staging));
  EXPECT_TRUE(fs::is_empty(staging));
}

// Leftovers in staging, including a link to an outside folder, are removed before unpacking, and
// the link's target keeps its contents.
TEST_F(Extract, StartsFromAnEmptyStagingFolder) {
  test::write_file(staging / "left/over.txt", "old");
  fs::create_directories(dir / "outside");
  test::write_file(dir / "outside/keep.txt", "keep");
  fs::create_directory_symlink(dir / "outside", staging / "link-to-outside");
  auto pack = run({{.name = "g.pck", .content = "p"}});
  ASSERT_TRUE(pack) << pack.error();
  EXPECT_EQ(tree(), std::set<std::string>{"g.pck"});
  EXPECT_EQ(test::read_file(dir / "outside/keep.txt"), "keep");

  // A link standing where the staging folder goes is removed, not followed.
  fs::remove_all(staging);
  // Here the staging path itself is a directory symlink pointing outside.
  fs::create_directory_symlink(dir / "outside", staging);
  pack = run({{.name = "g.pck", .content = "p"}});
  ASSERT_TRUE(pack) << pack.error();
  EXPECT_FALSE(fs::is_symlink(staging));
  EXPECT_EQ(test::read_file(dir / "outside/keep.txt"), "keep");
  EXPECT_FALSE(fs::exists(dir / "outside/g.pck"));
}

// Structural faults (not a zip, truncated, duplicate names, encrypted, unknown method) carry the
// "Archiv beschädigt: " prefix, while a CRC mismatch found while writing, like a missing archive,
// carries "Dateifehler: ".
TEST_F(Extract, Failures) {
  const std::string good = test::make_zip({{.name = "g.pck", .content = "p"}});
  struct Case {
    std::string label;
    std::string bytes;
    std::string prefix;
  } cases[] = {
      {"not a zip", "plain text", "Archiv beschädigt: "},
      {"truncated", good.substr(0, good.size() / 2), "Archiv beschädigt: "},
      {"duplicate names",
       test::make_zip({{.name = "g.pck", .content = "1"}, {.name = "g.pck", .content = "2"}}), "Archiv beschädigt: "},
      {"encrypted", test::make_zip({{.name = "g.pck", .content = "xxxxxxxxxxxxxxx", .encrypted = true}}),
       "Archiv beschädigt: "},
      {"unsupported method", test::make_zip({{.name = "g.pck", .content = "x", .method = 97}}), "Archiv beschädigt: "},
      {"bad crc", test::make_zip({{.name = "g.pck", .content = "pack", .crc = 7}}), "Dateifehler: "},
  };
  for (const auto& c : cases) {
    test::write_file(archive, c.bytes);
    auto result = extract_game_archive(archive, staging, std::nullopt);
    ASSERT_FALSE(result) << c.label;
    EXPECT_TRUE(result.error().starts_with(c.prefix)) << c.label << ": " << result.error();
    EXPECT_EQ(test::read_file(archive), c.bytes) << c.label;  // the archive is only read
  }
  // With no archive at all, opening fails as a file error.
  fs::remove(archive);
  auto missing = extract_game_archive(archive, staging, std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Dateifehler: ")) << missing.error();
}

// A stop request is looked at before each entry and between the pieces of one, so a long unpack
// ends soon after it; what was written so far stays for the caller to clear.
TEST_F(Extract, AStopRequestEndsTheUnpackingBetweenPieces) {
  // 200,000 bytes, far more than the 8192-byte pieces the last check counts, so the entry is
  // written in many pieces; the values repeat every 251 bytes.
  std::string big(200'000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
  test::write_zip(archive, {{.name = "first.txt", .content = "1"},
                            {.name = "big.bin", .content = big, .method = 8},
                            {.name = "g.pck", .content = "p"}});
  // Stops once the big entry has reached the disk in part.
  auto midway = extract_game_archive(archive, staging, std::nullopt, [&]() -> std::optional<std::string> {
    std::error_code ec;
    const auto written = fs::file_size(staging / "big.bin", ec);
    if (!ec && written > 0) return "CANCELLED";
    return std::nullopt;
  });
  ASSERT_FALSE(midway);
  EXPECT_EQ(midway.error(), "CANCELLED");
  // The entry before the stop is complete, the one in progress is partial, and the one after was
  // never begun.
  EXPECT_EQ(test::read_file(staging / "first.txt"), "1");
  const auto written = fs::file_size(staging / "big.bin");
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, big.size());
  EXPECT_FALSE(fs::exists(staging / "g.pck"));

  // A request that stands from the start: nothing is unpacked.
  auto at_once = extract_game_archive(archive, staging, std::nullopt, [] { return std::optional<std::string>("CANCELLED"); });
  ASSERT_FALSE(at_once);
  EXPECT_EQ(at_once.error(), "CANCELLED");
  EXPECT_TRUE(tree().empty());

  // Asked before every piece, and never stopping: everything is there.
  size_t asked = 0;
  auto whole = extract_game_archive(archive, staging, std::nullopt, [&] {
    ++asked;
    return std::optional<std::string>();
  });
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(test::read_file(staging / "big.bin"), big);
  // At least one question per 8192-byte piece: 200,000 / 8192 is 24, so more than 24 questions are
  // expected.
  EXPECT_GT(asked, big.size() / 8192);
}

}  // namespace
}  // namespace forge::install
