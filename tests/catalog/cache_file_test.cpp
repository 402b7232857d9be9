// catalog-cache.json: the record rules of the start-up read, and the exact text of a save.
#include "catalog/cache_file.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace forge::catalog {
namespace {

namespace fs = std::filesystem;

// A valid game object with one member replaced (or removed when `value` is null).
std::string game_with(const std::string& key, const char* value) {
  // Each value is raw JSON text that is pasted in without quoting, so strings carry their own
  // quotes and arrays or null are written literally. The table order is the member order of a
  // saved game. For example, game_with("sizeBytes", "1.5") gives {...,"sizeBytes":1.5,...} with
  // every other member unchanged.
  const std::pair<const char*, const char*> members[] = {
      {"id", R"("moon")"},         {"name", R"("Mond")"},
      {"tagline", R"("Kurz.")"},   {"description", R"("Lang")"},
      {"status", R"("available")"}, {"version", R"("1.0")"},
      {"sizeBytes", "1200"},       {"tags", R"(["x"])"},
      {"palette", R"(["#000000","#ffffff"])"},
      {"achievements", R"([{"id":"a1","name":"Erster","description":"Spiel starten"}])"},
      {"releaseNotes", R"([{"version":"1.0","date":"2024-03-15","title":null,"items":["eins"]}])"},
  };
  // The object starts as "{", so a size above 1 later means at least one member has already been
  // written.
  std::string out = "{";
  bool replaced = false;
  for (const auto& [k, v] : members) {
    const char* text = v;
    // This compares by content, because key is a std::string. A key of "" matches no member, so
    // game_with("", nullptr) yields the unchanged valid game.
    if (k == key) {
      replaced = true;
      // A null value drops the member entirely; the continue also skips the comma step.
      if (!value) continue;
      text = value;
    }
    // The comma goes before every member but the first one written, and this still holds when the
    // first table member was removed.
    if (out.size() > 1) out += ",";
    out += std::string("\"") + k + "\":" + text;
  }
  // A key that is not in the table is appended last, e.g. "extra". game_key_twice uses the
  // replacement text itself to smuggle in a second "name" member.
  if (!replaced && value) out += std::string(",\"") + key + "\":" + value;
  return out + "}";
}

// The default tail writes both optional entry members as null. Passing "" gives an entry that
// holds only "game".
std::string file_with_game(const std::string& game, const std::string& entry_rest = R"(,"asset_url":null,"pack":null)") {
  // Every file built here begins with {"fetched_at":", which the check on fetched_at in the test
  // below relies on.
  return R"({"fetched_at":"2026-01-02T03:04:05Z","entries":[{"game":)" + game + entry_rest + "}]}";
}

// content is the whole file text; loads says whether the read is expected to keep its single
// entry.
struct RecordCase {
  const char* name;
  std::string content;
  bool loads;
};

// This lets gtest print the case name in failure messages instead of dumping the struct's bytes.
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class CacheRecordRules : public ::testing::TestWithParam<RecordCase> {};

TEST_P(CacheRecordRules, OneFaultAnywhereDiscardsTheWholeFileAndLeavesItAlone) {
  const RecordCase& c = GetParam();
  test::TempDir dir;
  test::write_file(dir / "catalog-cache.json", c.content);
  CatalogCache cache = read_catalog_cache(dir.path());
  if (c.loads) {
    EXPECT_EQ(cache.entries.size(), 1u);
    // fetched_at must be present exactly when the text starts with a fetched_at string.
    // no_fetched_at, fetched_at_null and entry_as_array load, but with no timestamp.
    EXPECT_EQ(cache.fetched_at.has_value(), c.content.starts_with(R"({"fetched_at":")"));
  } else {
    // A rejected file yields an empty cache with no timestamp, never a partly filled one.
    EXPECT_TRUE(cache.entries.empty());
    EXPECT_FALSE(cache.fetched_at.has_value());
  }
  // Whether it loads or not, the read leaves the file byte for byte as it was and creates no
  // temporary file.
  EXPECT_EQ(test::read_file(dir / "catalog-cache.json"), c.content);
  EXPECT_FALSE(fs::exists(dir / "catalog-cache.json.tmp"));
}

// game_as_array is the positional form: eleven values in member order. entry_as_array needs three
// items (game, asset_url, pack), and two are rejected. size_max is the largest uint64_t; one more
// is rejected. The name lambda turns each case name into the test suffix, so names must stay
// unique and be valid identifiers.
INSTANTIATE_TEST_SUITE_P(
    Records, CacheRecordRules,
    ::testing::Values(
        RecordCase{"valid", file_with_game(game_with("", nullptr)), true},
        RecordCase{"unknown_game_key", file_with_game(game_with("extra", R"({"deep":[null]})")), true},
        RecordCase{"size_max", file_with_game(game_with("sizeBytes", "18446744073709551615")), true},
        RecordCase{"empty_lists", file_with_game(game_with("tags", "[]")), true},
        RecordCase{"entry_without_address_and_pack", file_with_game(game_with("", nullptr), ""), true},
        RecordCase{"game_as_array",
                   file_with_game(R"(["moon","Mond","t","d","available","1.0",0,[],["#1","#2"],[],[]])"), true},
        RecordCase{"no_tagline", file_with_game(game_with("tagline", nullptr)), false},
        RecordCase{"status_null", file_with_game(game_with("status", "null")), false},
        RecordCase{"palette_of_three", file_with_game(game_with("palette", R"(["#1","#2","#3"])")), false},
        RecordCase{"palette_of_one", file_with_game(game_with("palette", R"(["#1"])")), false},
        RecordCase{"size_negative", file_with_game(game_with("sizeBytes", "-1")), false},
        RecordCase{"size_fraction", file_with_game(game_with("sizeBytes", "1.5")), false},
        RecordCase{"size_exponent", file_with_game(game_with("sizeBytes", "1e3")), false},
        RecordCase{"size_too_large", file_with_game(game_with("sizeBytes", "18446744073709551616")), false},
        RecordCase{"size_as_text", file_with_game(game_with("sizeBytes", R"("1")")), false},
        RecordCase{"tags_null", file_with_game(game_with("tags", "null")), false},
        RecordCase{"tag_not_text", file_with_game(game_with("tags", "[1]")), false},
        RecordCase{"game_key_twice", file_with_game(game_with("name", R"("Mond","name":"Mond")")), false},
        RecordCase{"achievement_without_description",
                   file_with_game(game_with("achievements", R"([{"id":"a","name":"b"}])")), false},
        RecordCase{"note_without_items",
                   file_with_game(game_with("releaseNotes", R"([{"version":"1","date":""}])")), false},
        RecordCase{"note_title_number",
                   file_with_game(game_with("releaseNotes", R"([{"version":"1","date":"","title":1,"items":[]}])")),
                   false},
        RecordCase{"no_fetched_at", R"({"entries":[{"game":)" + game_with("", nullptr) + "}]}", true},
        RecordCase{"fetched_at_null", R"({"fetched_at":null,"entries":[{"game":)" + game_with("", nullptr) + "}]}",
                   true},
        RecordCase{"entry_without_game", R"({"entries":[{"asset_url":null}]})", false},
        RecordCase{"entry_as_array", R"({"entries":[[)" + game_with("", nullptr) + R"(,null,"moon.pck"]]})", true},
        RecordCase{"entry_array_too_short", R"({"entries":[[)" + game_with("", nullptr) + R"(,null]]})", false},
        RecordCase{"address_not_text", file_with_game(game_with("", nullptr), R"(,"asset_url":5)"), false},
        RecordCase{"entries_null", R"({"fetched_at":null,"entries":null})", false},
        RecordCase{"fetched_at_number", R"({"fetched_at":1,"entries":[]})", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The first game exercises escaping: quote, newline, tab, backslash, control bytes 0x01 and 0x1f,
// and multi-byte UTF-8 up to a four-byte character. The second game leaves most fields at their
// defaults to show how empty values are written.
CatalogCache sample_cache() {
  CatalogGame game;
  game.id = "moon";
  game.name = "Mond \"Basis\"";
  game.tagline = "Kurz.";
  game.description = "Zeile\nTab\t\\ \x01 \x1f ä€😀";
  game.status = "available";
  game.version = "v1.2";
  // The largest uint64_t must come out as a bare integer, not in exponent form.
  game.sizeBytes = 18446744073709551615u;
  game.tags = {"Rätsel", "Weltraum"};
  game.palette = {"#a78bfa", "#22d3ee"};
  // A title of nullopt is written as null; a set title is written as a string.
  game.releaseNotes = {ReleaseNote{"v1.2", "2024-03-15", std::nullopt, {"eins"}},
                       ReleaseNote{"v1.1", "", "Titel", {}}};
  CatalogGame second;
  second.id = "sun";
  second.status = "coming-soon";
  second.achievements = {Achievement{"a1", "Erster", "Starten"}};
  // The first entry has an address and no pack, the second the reverse, so each optional is
  // written both ways.
  return CatalogCache{"2026-01-02T03:04:05Z",
                      {CatalogEntry{game, "https://h/moon.zip", std::nullopt}, CatalogEntry{second, std::nullopt, "sun.pck"}}};
}

const char* const kSampleText = R"({
  "fetched_at": "2026-01-02T03:04:05Z",
  "entries": [
    {
      "game": {
        "id": "moon",
        "name": "Mond \"Basis\"",
        "tagline": "Kurz.",
        "description": "Zeile\nTab\t\\ \u0001 \u001f ä€😀",
        "status": "available",
        "version": "v1.2",
        "sizeBytes": 18446744073709551615,
        "tags": [
          "Rätsel",
          "Weltraum"
        ],
        "palette": [
          "#a78bfa",
          "#22d3ee"
        ],
        "achievements": [],
        "releaseNotes": [
          {
            "version": "v1.2",
            "date": "2024-03-15",
            "title": null,
            "items": [
              "eins"
            ]
          },
          {
            "version": "v1.1",
            "date": "",
            "title": "Titel",
            "items": []
          }
        ]
      },
      "asset_url": "https://h/moon.zip",
      "pack": null
    },
    {
      "game": {
        "id": "sun",
        "name": "",
        "tagline": "",
        "description": "",
        "status": "coming-soon",
        "version": "",
        "sizeBytes": 0,
        "tags": [],
        "palette": [
          "",
          ""
        ],
        "achievements": [
          {
            "id": "a1",
            "name": "Erster",
            "description": "Starten"
          }
        ],
        "releaseNotes": []
      },
      "asset_url": null,
      "pack": "sun.pck"
    }
  ]
})";

// After the byte-exact check, the file is read back and printed again with json::to_pretty.
// Matching the file shows the read loses nothing and the save uses the same printer.
TEST(SaveCatalogCache, WritesThePrettyLayoutAndReadsBackTheSame) {
  test::TempDir dir;
  ASSERT_TRUE(save_catalog_cache(dir.path(), sample_cache()));
  const std::string text = test::read_file(dir / "catalog-cache.json");
  EXPECT_EQ(text, kSampleText);
  EXPECT_FALSE(fs::exists(dir / "catalog-cache.json.tmp"));

  CatalogCache back = read_catalog_cache(dir.path());
  EXPECT_EQ(json::to_pretty(back), text);
}

TEST(SaveCatalogCache, AnEmptyCatalogWritesAnEmptyList) {
  test::TempDir dir;
  ASSERT_TRUE(save_catalog_cache(dir.path(), CatalogCache{}));
  // An empty cache writes fetched_at as null and an empty entry list.
  EXPECT_EQ(test::read_file(dir / "catalog-cache.json"), "{\n  \"fetched_at\": null,\n  \"entries\": []\n}");
}

// An unknown key is accepted on read but dropped, because the save writes only the record's own
// fields.
TEST(SaveCatalogCache, AKeyUnknownToTheRecordIsNotWrittenAgain) {
  test::TempDir dir;
  test::write_file(dir / "catalog-cache.json", file_with_game(game_with("extra", "1")));
  CatalogCache cache = read_catalog_cache(dir.path());
  ASSERT_EQ(cache.entries.size(), 1u);
  ASSERT_TRUE(save_catalog_cache(dir.path(), cache));
  EXPECT_EQ(test::read_file(dir / "catalog-cache.json").find("extra"), std::string::npos);
}

// Saving into a folder that does not exist fails with the "Dateifehler: " prefix and does not
// create the folder.
TEST(SaveCatalogCache, AMissingDataFolderIsNotCreated) {
  test::TempDir dir;
  auto saved = save_catalog_cache(dir / "gone", sample_cache());
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("Dateifehler: ")) << saved.error();
  EXPECT_FALSE(fs::exists(dir / "gone"));
}

// The save writes catalog-cache.json.tmp and then moves it over the target. When the move fails,
// the target stays untouched and the temporary file keeps the full text.
TEST(SaveCatalogCache, AFailedMoveLeavesTheTargetAndTheTemporaryFile) {
  test::TempDir dir;
  // A non-empty folder in the target's place cannot be replaced by the move.
  test::write_file(dir / "catalog-cache.json" / "keep", "old");
  auto saved = save_catalog_cache(dir.path(), sample_cache());
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("Dateifehler: ")) << saved.error();
  EXPECT_EQ(test::read_file(dir / "catalog-cache.json" / "keep"), "old");
  EXPECT_EQ(test::read_file(dir / "catalog-cache.json.tmp"), kSampleText);

  // The next save into a free place overwrites the left-over temporary file.
  fs::remove_all(dir / "catalog-cache.json");
  // Once the target place is free again, a save overwrites the stale temporary file, and its move
  // leaves no .tmp behind.
  ASSERT_TRUE(save_catalog_cache(dir.path(), CatalogCache{}));
  EXPECT_FALSE(fs::exists(dir / "catalog-cache.json.tmp"));
  EXPECT_TRUE(read_catalog_cache(dir.path()).entries.empty());
}

}  // namespace
}  // namespace forge::catalog
