// The two files read at start: whatever they hold, they give a value or the empty one, and they
// are never rewritten.
#include <gtest/gtest.h>

#include "catalog/cache_file.hpp"
#include "install/installs_file.hpp"
#include "support/temp_dir.hpp"

namespace forge {
namespace {

// One game record with every key filled; kCache wraps it as the single entry of a cache file that
// has a fetch time.
const std::string kGame =
    R"({"id":"moon","name":"Mond","tagline":"t","description":"d","status":"available","version":"1.0",)"
    R"("sizeBytes":1200,"tags":["x"],"palette":["#000000","#ffffff"],"achievements":[],"releaseNotes":[]})";
const std::string kCache = R"({"fetched_at":"2026-01-02T03:04:05Z","entries":[{"game":)" + kGame +
                           R"(,"asset_url":"https://example.invalid/moon.zip","pack":"moon.pck"}]})";

// An installation record with all five keys; kRecordWithoutPack lacks packFile, which every record
// needs.
const std::string kRecord =
    R"({"gameId":"moon","version":"1.0","installedAt":"2026-01-02T03:04:05Z","packFile":"moon.pck","runtime":"3.2.3"})";
const std::string kRecordWithoutPack =
    R"({"gameId":"sun","version":"1.0","installedAt":"2026-01-02T03:04:05Z","runtime":"3.2.3"})";

struct ReadCase {
  const char* name;
  std::string content;
  size_t count;  // records read; 0 for the empty value
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class CatalogCacheRead : public ::testing::TestWithParam<ReadCase> {};

// Besides the count, each case checks that the file is byte for byte as written, so reading never
// rewrites or normalises it.
TEST_P(CatalogCacheRead, GivesTheRecordOrTheEmptyCacheAndLeavesTheFile) {
  const ReadCase& c = GetParam();
  test::TempDir dir;
  test::write_file(dir / "catalog-cache.json", c.content);
  catalog::CatalogCache cache = catalog::read_catalog_cache(dir.path());
  EXPECT_EQ(cache.entries.size(), c.count);
  // The empty cache has no fetch time either, so a file rejected after fetched_at was read, as in
  // entries_missing, keeps nothing of it.
  if (c.count == 0) {
    EXPECT_FALSE(cache.fetched_at.has_value());
  }
  EXPECT_EQ(test::read_file(dir / "catalog-cache.json"), c.content);
}

// Surrounding white space is accepted, and so is the array form, whose first element is the fetch
// time and whose second is the entries list; an unknown key is skipped with its whole value.
// Anything after the record, a second record, a leading byte order mark, a repeated key, a missing
// entries list, null, or an empty or cut-off file each give the empty cache.
INSTANTIATE_TEST_SUITE_P(
    Files, CatalogCacheRead,
    ::testing::Values(
        ReadCase{"valid", kCache, 1}, ReadCase{"white_space_around", " \n\t" + kCache + "\r\n ", 1},
        ReadCase{"no_fetch_time", R"({"entries":[]})", 0},
        ReadCase{"array_form", R"([null,[{"game":)" + kGame + R"(,"asset_url":null,"pack":null}]])", 1},
        ReadCase{"unknown_key_skipped", R"({"extra":{"a":[1]},"fetched_at":null,"entries":[{"game":)" + kGame +
                                            R"(,"asset_url":null,"pack":null}]})",
                 1},
        ReadCase{"text_after_record", kCache + "x", 0}, ReadCase{"second_record", kCache + kCache, 0},
        ReadCase{"byte_order_mark", "\xEF\xBB\xBF" + kCache, 0},
        ReadCase{"duplicate_key", R"({"entries":[],"fetched_at":null,"entries":[]})", 0},
        ReadCase{"entries_missing", R"({"fetched_at":"2026-01-02T03:04:05Z"})", 0},
        ReadCase{"null", "null", 0}, ReadCase{"empty", "", 0}, ReadCase{"truncated", kCache.substr(0, 40), 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing file is not an error, and reading does not create it.
TEST(CatalogCacheRead, AMissingFileGivesTheEmptyCache) {
  test::TempDir dir;
  catalog::CatalogCache cache = catalog::read_catalog_cache(dir.path());
  EXPECT_TRUE(cache.entries.empty());
  EXPECT_FALSE(cache.fetched_at.has_value());
  EXPECT_FALSE(std::filesystem::exists(dir / "catalog-cache.json"));
}

// Checks that the fields come through as written, not just the entry count.
TEST(CatalogCacheRead, KeepsTheRecordsContent) {
  test::TempDir dir;
  test::write_file(dir / "catalog-cache.json", kCache);
  catalog::CatalogCache cache = catalog::read_catalog_cache(dir.path());
  ASSERT_EQ(cache.entries.size(), 1u);
  EXPECT_EQ(cache.fetched_at, "2026-01-02T03:04:05Z");
  EXPECT_EQ(cache.entries[0].game.id, "moon");
  EXPECT_EQ(cache.entries[0].game.status, "available");
  EXPECT_EQ(cache.entries[0].asset_url, "https://example.invalid/moon.zip");
}

class InstallsRead : public ::testing::TestWithParam<ReadCase> {};

// A list is read whole or not at all: one bad record among three gives no installations.
TEST_P(InstallsRead, GivesAllRecordsOrNoneAndLeavesTheFile) {
  const ReadCase& c = GetParam();
  test::TempDir dir;
  test::write_file(dir / "installs.json", c.content);
  EXPECT_EQ(install::read_installs(dir.path()).size(), c.count);
  EXPECT_EQ(test::read_file(dir / "installs.json"), c.content);
}

// The array element form holds gameId, version, installedAt, packFile and runtime in that order,
// matching kRecord's values; five values are needed, so four are rejected. A sixth unknown key is
// skipped, but a number or null where text belongs, a repeated key, a byte order mark, trailing
// text, a bare object or non-JSON rejects the whole file.
INSTANTIATE_TEST_SUITE_P(
    Files, InstallsRead,
    ::testing::Values(
        ReadCase{"one", "[" + kRecord + "]", 1}, ReadCase{"empty_list", "[]", 0},
        ReadCase{"pretty_with_newline", "[\n  " + kRecord + "\n]\n", 1},
        // Duplicates of one id are read as they stand.
        ReadCase{"same_id_twice", "[" + kRecord + "," + kRecord + "]", 2},
        ReadCase{"sixth_key_skipped",
                 R"([{"gameId":"moon","size":12,"version":"1","installedAt":"x","packFile":"p","runtime":"4.3"}])", 1},
        ReadCase{"array_element", R"([["moon","1.0","2026-01-02T03:04:05Z","moon.pck","3.2.3"],)" + kRecord + "]", 2},
        ReadCase{"one_of_three_lacks_pack_file", "[" + kRecord + "," + kRecordWithoutPack + "," + kRecord + "]", 0},
        ReadCase{"number_for_text",
                 R"([{"gameId":"moon","version":1,"installedAt":"x","packFile":"p","runtime":"4.3"}])", 0},
        ReadCase{"null_for_text",
                 R"([{"gameId":"moon","version":null,"installedAt":"x","packFile":"p","runtime":"4.3"}])", 0},
        ReadCase{"duplicate_key",
                 R"([{"gameId":"moon","gameId":"sun","version":"1","installedAt":"x","packFile":"p","runtime":"4.3"}])",
                 0},
        ReadCase{"short_array_element", R"([["moon","1.0","x","p"]])", 0},
        ReadCase{"byte_order_mark", "\xEF\xBB\xBF[" + kRecord + "]", 0},
        ReadCase{"text_after", "[" + kRecord + "]]", 0}, ReadCase{"object_not_list", kRecord, 0},
        ReadCase{"not_json", "moon", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The same rule as for the catalog cache: no file means no installations, and the file stays
// absent.
TEST(InstallsRead, AMissingFileGivesNoInstallationsAndIsNotCreated) {
  test::TempDir dir;
  EXPECT_TRUE(install::read_installs(dir.path()).empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "installs.json"));
}

}  // namespace
}  // namespace forge
