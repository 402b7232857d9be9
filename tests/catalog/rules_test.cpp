// The catalog's text rules: taglines, default colours, repository names, the asset choice and
// the release note.
#include <gtest/gtest.h>

#include "catalog/release.hpp"
#include "catalog/source.hpp"

namespace forge::catalog {
namespace {

TEST(DeriveTagline, TakesTheTextBeforeTheFirstStopAndAddsOne) {
  const std::pair<const char*, const char*> cases[] = {
      {"Ein kurzes Abenteuer. Mit Rätseln.", "Ein kurzes Abenteuer."},
      {"Neu: ein Rennspiel", "Neu."},
      {"Version 1.5 ist da", "Version 1."},
      {"  Ohne Punkt und Doppelpunkt \n", "Ohne Punkt und Doppelpunkt."},
      {"\u00a0\u3000Breit.", "Breit."},  // Unicode white space is trimmed too
      {"", ""},
      {". Danach", ""},
      {": Danach", ""},
      {"   . Danach", ""},
  };
  for (const auto& [description, tagline] : cases) EXPECT_EQ(derive_tagline(description), tagline) << description;
}

TEST(DefaultPalette, PicksTheRowByAnUnsigned32BitHash) {
  using Pair = std::array<std::string, 2>;
  EXPECT_EQ(default_palette("a"), (Pair{"#a78bfa", "#22d3ee"}));          // h 314, row 4
  EXPECT_EQ(default_palette("b"), (Pair{"#f472b6", "#fbbf24"}));          // h 315, row 0
  EXPECT_EQ(default_palette("moon-base"), (Pair{"#fb923c", "#f43f5e"}));  // h 2281225718, row 3
  EXPECT_EQ(default_palette(""), (Pair{"#34d399", "#14b8a6"}));           // h 7, row 2
}

TEST(RepoName, OnlyTwoPlainSegmentsAreARepository) {
  const std::pair<const char*, bool> cases[] = {
      {"tolvara/moon-base", true},
      {"Owner_1/game.v2", true},
      {"a/b", true},
      {".github/..x", true},
      {"", false},
      {"moon", false},
      {"/moon", false},
      {"owner/", false},
      {"a/b/c", false},
      {"../x", false},
      {"x/..", false},
      {"./x", false},
      {"x/.", false},
      {"owner/name?x=1", false},
      {"owner/name#top", false},
      {"owner/na%2Fme", false},
      {"owner/na me", false},
      {"owner\\name", false},
      {"owner/näme", false},
      {"owner/name\n", false},
  };
  for (const auto& [repo, ok] : cases) EXPECT_EQ(is_repo_name(repo), ok) << repo;
}

std::vector<GhAsset> assets(std::initializer_list<std::pair<const char*, const char*>> items) {
  std::vector<GhAsset> out;
  uint64_t size = 1;
  for (const auto& [name, url] : items) out.push_back({name, size++, url});
  return out;
}

TEST(ChooseReleaseAsset, TakesTheFirstFittingNameWhenItsAddressIsHttps) {
  const auto three = assets({{"game-source.tar.gz", "https://h/src"},
                             {"game-win.zip", "https://h/win"},
                             {"game-linux.zip", "https://h/linux"}});
  struct Case {
    const char* what;
    std::vector<GhAsset> assets;
    const char* prefix;
    const char* suffix;
    std::optional<std::string> url;
  };
  const Case cases[] = {
      {"default suffix", three, "", ".zip", "https://h/win"},
      {"prefix", three, "game-linux", ".zip", "https://h/linux"},
      {"other suffix", three, "", ".tar.gz", "https://h/src"},
      {"empty prefix and suffix fit all", three, "", "", "https://h/src"},
      {"case matters", assets({{"GAME.ZIP", "https://h/up"}}), "", ".zip", std::nullopt},
      {"overlapping prefix and suffix", assets({{"ab", "https://h/ab"}}), "ab", "b", "https://h/ab"},
      {"first fit is plain http", assets({{"a.zip", "http://h/a"}, {"b.zip", "https://h/b"}}), "", ".zip",
       std::nullopt},
      {"scheme in capitals", assets({{"a.zip", "HTTPS://h/a"}}), "", ".zip", std::nullopt},
      {"no assets", {}, "", ".zip", std::nullopt},
      {"no fit", three, "nope", ".zip", std::nullopt},
  };
  for (const Case& c : cases) {
    auto chosen = choose_release_asset(c.assets, c.prefix, c.suffix);
    EXPECT_EQ(chosen ? std::optional(chosen->browser_download_url) : std::nullopt, c.url) << c.what;
  }
}

TEST(StripBoldMarkers, RemovesPairsFromTheLeftAndTrims) {
  const std::pair<const char*, const char*> cases[] = {
      {"**Neu:** Level 5", "Neu: Level 5"}, {"***", "*"}, {"****", ""}, {"a*b", "a*b"},
      {"  ** x **  ", "x"},                 {"**", ""},   {"", ""},     {"*****a", "*a"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(strip_bold_markers(in), out) << in;
}

GhRelease release_with(std::optional<std::string> body, std::optional<std::string> published_at = std::nullopt) {
  return GhRelease{"v1.2", std::move(body), std::move(published_at), {}};
}

TEST(BuildReleaseNote, TakesTheFirstHeadingAsTitleAndListLinesAsItems) {
  const std::string body =
      "## Version 1.2 **Winter**\n"
      "Ein Absatz ohne Liste.\n"
      "- **Neu:** Level 5\n"
      "  * Fehler behoben\n"
      "# Extra\n"
      "-Test\n"
      "- **";
  ReleaseNote note = build_release_note(release_with(body, "2024-03-15T10:20:30Z"));
  EXPECT_EQ(note.version, "v1.2");
  EXPECT_EQ(note.date, "2024-03-15");
  EXPECT_EQ(note.title, "Version 1.2 Winter");
  EXPECT_EQ(note.items, (std::vector<std::string>{"Neu: Level 5", "Fehler behoben", ""}));

  std::string crlf;
  for (char c : body) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  ReleaseNote same = build_release_note(release_with(crlf, "2024-03-15T10:20:30Z"));
  EXPECT_EQ(same.title, note.title);
  EXPECT_EQ(same.items, note.items);
}

TEST(BuildReleaseNote, LinesThatAreNoHeadingOrItem) {
  const std::string body =
      "- früh\n"
      "### Drei Zeichen\n"
      "1. nummeriert\n"
      "#\n"
      "-   \n"
      "* \n"
      "#Kein\n"
      "# **Titel**\n"
      "## Später\n"
      "\t- spät";
  ReleaseNote note = build_release_note(release_with(body));
  EXPECT_EQ(note.title, "Titel");
  EXPECT_EQ(note.items, (std::vector<std::string>{"früh", "spät"}));
}

TEST(BuildReleaseNote, DateIsTheFirstTenCharactersOrLess) {
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, ""},
      {"2024-03-15T10:20:30Z", "2024-03-15"},
      {"2024-3", "2024-3"},
      {"ÄÖÜäöüßéèêxyz", "ÄÖÜäöüßéèê"},  // characters, not bytes
  };
  for (const auto& [published, date] : cases) EXPECT_EQ(build_release_note(release_with("", published)).date, date);
}

TEST(BuildReleaseNote, NoBodyGivesNoTitleAndNoItems) {
  for (const auto& body : {std::optional<std::string>(), std::optional<std::string>("")}) {
    ReleaseNote note = build_release_note(release_with(body));
    EXPECT_FALSE(note.title.has_value());
    EXPECT_TRUE(note.items.empty());
  }
}

TEST(ApplyRelease, SetsVersionNoteAndDownloadOrComingSoon) {
  GhRelease release{"v2", "# T", "2024-01-01T00:00:00Z",
                    {{"moon-src.zip", 10, "https://h/src"}, {"moon-win.zip", 20, "https://h/win"}}};
  {
    CatalogEntry entry;
    entry.game.status = "available";
    apply_release(release, "moon-win", std::nullopt, entry.game, entry);
    EXPECT_EQ(entry.game.version, "v2");
    ASSERT_EQ(entry.game.releaseNotes.size(), 1u);
    EXPECT_EQ(entry.game.releaseNotes[0].title, "T");
    EXPECT_EQ(entry.game.sizeBytes, 20u);
    EXPECT_EQ(entry.asset_url, "https://h/win");
    EXPECT_EQ(entry.game.status, "available");
  }
  {
    // A given empty suffix stays empty: the first asset fits.
    CatalogEntry entry;
    entry.game.status = "available";
    apply_release(release, std::nullopt, std::string(), entry.game, entry);
    EXPECT_EQ(entry.asset_url, "https://h/src");
  }
  {
    CatalogEntry entry;
    entry.game.status = "available";
    apply_release(release, std::nullopt, ".exe", entry.game, entry);
    EXPECT_EQ(entry.game.status, "coming-soon");
    EXPECT_EQ(entry.game.version, "v2");
    EXPECT_EQ(entry.game.releaseNotes.size(), 1u);
    EXPECT_EQ(entry.game.sizeBytes, 0u);
    EXPECT_FALSE(entry.asset_url.has_value());
  }
}

}  // namespace
}  // namespace forge::catalog
