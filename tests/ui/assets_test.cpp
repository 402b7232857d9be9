#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "common/digest.hpp"
#include "platform/brotli.hpp"
#include "ui/config/asset_server.hpp"
#include "ui/config/csp.hpp"

namespace {

using namespace forge::ui;

std::string served(std::string_view path) {
  auto response = serve_asset(path);
  EXPECT_TRUE(response) << path << ": " << (response ? "" : response.error());
  return response ? response->body : std::string();
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

TEST(Assets, TableHoldsBothPagesAndTheirFiles) {
  ASSERT_NE(find_asset("/index.html"), nullptr);
  ASSERT_NE(find_asset("/update.html"), nullptr);
  size_t scripts = 0;
  for (const auto& asset : asset_table()) {
    EXPECT_EQ(asset.path.front(), '/');
    if (ends_with(asset.path, ".js")) ++scripts;
    EXPECT_TRUE(forge::platform::brotli_decompress(asset.body)) << asset.path;
  }
  EXPECT_GE(scripts, 2u);
}

TEST(Assets, LookupWithFallbacks) {
  struct Case {
    const char* request;
    const char* asset;
  };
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
                           : ends_with(asset.path, ".css") ? "text/css"
                                                           : response->content_type;
    EXPECT_EQ(response->content_type, expected) << asset.path;
    EXPECT_EQ(response->csp.has_value(), expected == "text/html") << asset.path;
    if (response->csp) {
      EXPECT_EQ(*response->csp, page_csp(asset.path));
    }
  }
  auto fallback = serve_asset("/library");
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->content_type, "text/html");
  EXPECT_EQ(fallback->body, served("/index.html"));
  EXPECT_EQ(fallback->csp, page_csp("/index.html"));
}

TEST(Assets, ContentSignatureWinsOverExtension) {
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
  std::string expected = configured + "; script-src 'self'";
  for (auto hash : global_script_hashes()) expected += " " + std::string(hash);
  EXPECT_EQ(page_csp("/index.html"), expected);
  EXPECT_EQ(page_csp("/update.html"), expected);
  EXPECT_EQ(*serve_asset("/").value().csp, expected);
}

TEST(Csp, HashesAreThoseOfTheServedScripts) {
  std::vector<std::string> computed;
  for (const auto& asset : asset_table()) {
    if (!ends_with(asset.path, ".js")) continue;
    const auto digest = forge::sha256(served(asset.path));
    computed.push_back("'sha256-" + forge::base64(digest) + "'");
  }
  std::vector<std::string> listed(global_script_hashes().begin(), global_script_hashes().end());
  std::sort(computed.begin(), computed.end());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, computed);
  for (const auto& hash : listed) EXPECT_EQ(hash.size(), std::string("'sha256-'").size() + 44) << hash;
}

TEST(Csp, ScriptSourcesAreMergedIntoAnExistingDirective) {
  const std::string_view hashes[] = {"'sha256-A'", "'sha256-B'"};
  EXPECT_EQ(with_script_sources("default-src 'self';  script-src https://x.example ;img-src data:", hashes),
            "default-src 'self'; script-src https://x.example 'self' 'sha256-A' 'sha256-B'; img-src data:");
  EXPECT_EQ(with_script_sources("script-src 'self' 'sha256-A'", hashes), "script-src 'self' 'sha256-A' 'sha256-B'");
  EXPECT_EQ(with_script_sources("default-src 'self'; style-src 'self'", {}), "default-src 'self'; style-src 'self'");
}

}  // namespace
