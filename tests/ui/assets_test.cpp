/*
 * Tests the UI's embedded asset table: which build-hashed files it holds, that every body is
 * Brotli data, how the two pages load their scripts and style sheets, the size budget, how request
 * paths resolve, and the content types and script policy sent with each response. `served` and
 * `hashed` read from `asset_table()` and `serve_asset()`, and `Table` gathers the hashed paths so
 * that no test hard-codes a build hash. A missing entry becomes an empty path and a recorded
 * failure instead of a crash.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "common/digest.hpp"
#include "platform/brotli.hpp"
#include "ui/config/asset_server.hpp"
#include "ui/config/csp.hpp"

namespace {

using namespace forge::ui;

// Records a failure naming the path and the error, then returns an empty body so the caller's
// later comparisons still run and report.
std::string served(std::string_view path) {
  auto response = serve_asset(path);
  EXPECT_TRUE(response) << path << ": " << (response ? "" : response.error());
  return response ? response->body : std::string();
}

// The size check comes first so `substr` never gets a start past the end; for example "a.js"
// against ".html" returns false at once.
bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The one entry whose path is `prefix` + an eight-character build hash + `extension`.
std::string hashed(std::string_view prefix, std::string_view extension) {
  // The extension's dot is escaped so it matches literally, and `regex_match` needs the whole path
  // to match. For example "/assets/main-" plus eight characters plus ".js" matches, but a path
  // with a ".js.map" tail does not.
  const std::regex pattern(std::string(prefix) + "[A-Za-z0-9_-]{8}\\" + std::string(extension));
  std::vector<std::string> found;
  for (const auto& asset : asset_table())
    if (std::regex_match(asset.path.begin(), asset.path.end(), pattern)) found.emplace_back(asset.path);
  // Zero or several matches fail here; with several, the first is still returned so the tests can
  // go on.
  EXPECT_EQ(found.size(), 1u) << prefix << "*" << extension;
  return found.empty() ? std::string() : found.front();
}

// Each member calls `hashed` when a `Table` is built, so every test sees the current build's
// names.
struct Table {
  std::string update_script = hashed("/assets/update-", ".js");
  std::string update_style = hashed("/assets/update-", ".css");
  std::string main_script = hashed("/assets/main-", ".js");
  std::string main_style = hashed("/assets/main-", ".css");
  std::string shared_script = hashed("/assets/HexMark-", ".js");
  std::string shared_style = hashed("/assets/HexMark-", ".css");
  std::string fonts[3] = {hashed("/assets/bricolage-", ".woff2"), hashed("/assets/hanken-", ".woff2"),
                          hashed("/assets/jetbrains-", ".woff2")};
};

TEST(Assets, TableHoldsTheTwoPagesTheirScriptsStylesAndFonts) {
  const Table t;
  std::vector<std::string> expected = {"/index.html",   "/update.html",     t.update_script, t.update_style,
                                       t.main_script,   t.main_style,       t.shared_script, t.shared_style,
                                       t.fonts[0],      t.fonts[1],         t.fonts[2]};
  std::vector<std::string> paths;
  for (const auto& asset : asset_table()) {
    paths.emplace_back(asset.path);
    // Fonts are included, so every stored body, not only the text files, must decompress as
    // Brotli.
    EXPECT_TRUE(forge::platform::brotli_decompress(asset.body)) << asset.path;
  }
  // Both lists are sorted, so table order does not matter, while equality still rejects extra or
  // missing entries.
  std::sort(expected.begin(), expected.end());
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, expected);
}

// In document order: the page's module script, the preload of the shared chunk, the shared style
// sheet, then the page's own; nothing inline.
TEST(Assets, PagesLoadTheirScriptTheSharedChunkAndBothStyleSheets) {
  const Table t;
  struct Case {
    const char* page;
    std::string script, style;
    const char* title;
  };
  const Case cases[] = {{"/index.html", t.main_script, t.main_style, "<title>Tolvara Forge</title>"},
                        {"/update.html", t.update_script, t.update_style, "<title>Tolvara Forge wird aktualisiert</title>"}};
  for (const auto& c : cases) {
    const std::string html = served(c.page);
    EXPECT_NE(html.find("<html lang=\"de\">"), std::string::npos) << c.page;
    EXPECT_NE(html.find("<meta name=\"color-scheme\" content=\"dark\" />"), std::string::npos) << c.page;
    EXPECT_NE(html.find(c.title), std::string::npos) << c.page;
    // Each opening script or link tag is captured whole; the `\b` keeps names such as "<scripts"
    // from matching. An inline script tag would also show up in `loads` and break the equality.
    const std::regex tag("<(script|link)\\b[^>]*>");
    std::vector<std::string> loads;
    for (std::sregex_iterator it(html.begin(), html.end(), tag), end; it != end; ++it) loads.push_back(it->str());
    const std::vector<std::string> expected = {
        "<script type=\"module\" crossorigin src=\"" + c.script + "\">",
        "<link rel=\"modulepreload\" crossorigin href=\"" + t.shared_script + "\">",
        "<link rel=\"stylesheet\" crossorigin href=\"" + t.shared_style + "\">",
        "<link rel=\"stylesheet\" crossorigin href=\"" + c.style + "\">",
    };
    EXPECT_EQ(loads, expected) << c.page;
    EXPECT_EQ(html.find("<style"), std::string::npos) << c.page;
    // The body may hold only the empty mount point, with whitespace around it.
    EXPECT_TRUE(std::regex_search(html, std::regex("<body>\\s*<div id=\"app\"></div>\\s*</body>"))) << c.page;
  }
}

TEST(Assets, TheSharedStyleSheetLoadsTheThreeFontsByPath) {
  const Table t;
  const std::string css = served(t.shared_style);
  for (const auto& font : t.fonts) EXPECT_NE(css.find("url(" + font + ")"), std::string::npos) << font;
  // No data URIs anywhere in the sheet, so the fonts must come from their own entries.
  EXPECT_EQ(css.find("data:"), std::string::npos);
  // The family name may be quoted or not and must end at a semicolon or closing brace.
  for (const char* family : {"Bricolage Grotesque", "Hanken Grotesk", "JetBrains Mono"})
    EXPECT_TRUE(std::regex_search(css, std::regex(std::string("font-family:\\s*\"?") + family + "\"?[;}]"))) << family;
}

// What the pages cost in the executable apart from the fonts: the compressed pages, scripts and
// style sheets together. The main page's views add to it.
TEST(Assets, PagesScriptsAndStyleSheetsStayUnder120KBCompressed) {
  // The extension filter leaves out the woff2 fonts; the sizes summed are the stored body sizes.
  // The total is printed even when the test passes.
  size_t stored = 0;
  for (const auto& asset : asset_table())
    if (ends_with(asset.path, ".html") || ends_with(asset.path, ".js") || ends_with(asset.path, ".css"))
      stored += asset.body.size();
  std::cout << "pages, scripts and style sheets: " << stored << " bytes stored\n";
  EXPECT_LT(stored, 120'000u);
}

TEST(Assets, LookupWithFallbacks) {
  struct Case {
    const char* request;
    const char* asset;
  };
  // Unknown paths, including a hashed-looking asset that is absent and a double leading slash,
  // fall back to the main page. The update page is reached with or without ".html", a trailing
  // slash or the leading slash.
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/library", "/index.html"},
      {"/shop/game/abc", "/index.html"},
      {"/update.html", "/update.html"},
      {"/update", "/update.html"},
      {"/update/", "/update.html"},
      {"update.html", "/update.html"},
      {"/assets/missing-0000.js", "/index.html"},
      {"//update.html", "/index.html"},
  };
  for (const auto& c : cases) {
    const auto* asset = resolve_asset(c.request);
    // ASSERT ends the test on null so the next line never dereferences it.
    ASSERT_NE(asset, nullptr) << c.request;
    EXPECT_EQ(asset->path, c.asset) << c.request;
  }
}

TEST(Assets, ContentTypesAndPolicyOnlyOnPages) {
  for (const auto& asset : asset_table()) {
    auto response = serve_asset(asset.path);
    ASSERT_TRUE(response) << asset.path;
    std::string expected = ends_with(asset.path, ".html") ? "text/html"
                           : ends_with(asset.path, ".js") ? "text/javascript"
                           : ends_with(asset.path, ".css")  ? "text/css"
                           : ends_with(asset.path, ".woff2") ? "font/woff2"
                                                             : "";
    EXPECT_EQ(response->content_type, expected) << asset.path;
    // Only pages carry a policy, and it must be exactly what `page_csp` gives for that path.
    EXPECT_EQ(response->csp.has_value(), expected == "text/html") << asset.path;
    if (response->csp) {
      EXPECT_EQ(*response->csp, page_csp(asset.path));
    }
  }
  // An unknown path is served with the main page's body and the main page's policy, not just its
  // content type.
  auto fallback = serve_asset("/library");
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->content_type, "text/html");
  EXPECT_EQ(fallback->body, served("/index.html"));
  EXPECT_EQ(fallback->csp, page_csp("/index.html"));
}

TEST(Assets, ContentSignatureWinsOverExtension) {
  // The body's signature wins over the extension. This string contains zero bytes, so its length
  // is passed explicitly. When the body has no known signature, the extension decides, and when
  // neither is known the result is octet-stream.
  EXPECT_EQ(content_type_for("/assets/font.ttf", std::string("\x00\x01\x00\x00rest", 8)), "font/ttf");
  EXPECT_EQ(content_type_for("/assets/font.bin", "wOF2...."), "font/woff2");
  EXPECT_EQ(content_type_for("/icon.dat", "\x89PNG\r\n\x1a\n...."), "image/png");
  EXPECT_EQ(content_type_for("/assets/x.woff2", "not really"), "font/woff2");
  EXPECT_EQ(content_type_for("/data.bin", "??"), "application/octet-stream");
}

TEST(Csp, PagesGetScriptSrcWithSelfAndTheScriptHashes) {
  const std::string configured(configured_csp());
  EXPECT_EQ(configured,
            "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
            "connect-src 'self'");
  // The page policy is the configured one plus a script-src of 'self' and each listed hash, all
  // separated by spaces.
  std::string expected = configured + "; script-src 'self'";
  for (auto hash : global_script_hashes()) expected += " " + std::string(hash);
  EXPECT_EQ(page_csp("/index.html"), expected);
  EXPECT_EQ(page_csp("/update.html"), expected);
  EXPECT_EQ(*serve_asset("/").value().csp, expected);
}

// The update page's script, the main page's script, then the shared chunk.
TEST(Csp, HashesAreThoseOfTheServedScriptsInPageOrder) {
  const Table t;
  std::vector<std::string> computed;
  // Each hash comes from the served script body, in the order: update page, main page, shared
  // chunk.
  for (const auto& path : {t.update_script, t.main_script, t.shared_script})
    computed.push_back("'sha256-" + forge::base64(forge::sha256(served(path))) + "'");
  const std::vector<std::string> listed(global_script_hashes().begin(), global_script_hashes().end());
  EXPECT_EQ(listed, computed);
  // A SHA-256 digest is 32 bytes, which is 44 Base64 characters with padding, so each entry is
  // that long plus its quoted prefix.
  for (const auto& hash : listed) EXPECT_EQ(hash.size(), std::string("'sha256-'").size() + 44) << hash;
}

TEST(Csp, ScriptSourcesAreMergedIntoAnExistingDirective) {
  const std::string_view hashes[] = {"'sha256-A'", "'sha256-B'"};
  // An existing script-src keeps its sources and gets 'self' and the hashes appended, and the
  // separators are normalised to "; ".
  EXPECT_EQ(with_script_sources("default-src 'self';  script-src https://x.example ;img-src data:", hashes),
            "default-src 'self'; script-src https://x.example 'self' 'sha256-A' 'sha256-B'; img-src data:");
  // Sources already present are not repeated: 'self' and 'sha256-A' stay single and only
  // 'sha256-B' is added.
  EXPECT_EQ(with_script_sources("script-src 'self' 'sha256-A'", hashes), "script-src 'self' 'sha256-A' 'sha256-B'");
  // With no hashes the policy comes back unchanged, and no script-src is added.
  EXPECT_EQ(with_script_sources("default-src 'self'; style-src 'self'", {}), "default-src 'self'; style-src 'self'");
}

}  // namespace
