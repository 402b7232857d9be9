/*
 * Builds the catalog from the source file. Each game with a valid id gets defaults for a missing
 * tagline, status and palette, and games that are available with a usable repository get their
 * latest release applied. Release lookups run one after another, and the first failure aborts the
 * fetch.
 */
#include "catalog/source.hpp"

#include <cstdint>

#include <fmt/core.h>

#include "catalog/http_body.hpp"
#include "catalog/release.hpp"
#include "common/errors.hpp"
#include "common/text.hpp"
#include "forge/build_settings.hpp"

namespace forge::catalog {

namespace {

// Five colour pairs, indexed by default_palette's hash modulo 5; changing their order or count
// changes every derived palette.
constexpr std::array<std::array<const char*, 2>, 5> kPalettes{{
    {"#f472b6", "#fbbf24"},
    {"#38bdf8", "#818cf8"},
    {"#34d399", "#14b8a6"},
    {"#fb923c", "#f43f5e"},
    {"#a78bfa", "#22d3ee"},
}};

// Fetches and parses the source file; a parse failure is worded like a network decode error.
std::expected<CatalogFile, std::string> download_source(const http::Client& client, const std::string& url) {
  http::Request request;
  request.url = url;
  auto body = get_body(client, request);
  if (!body) return std::unexpected(app_error_from_http(body.error()));
  auto file = json::read_text<CatalogFile>(*body);
  if (!file) {
    return std::unexpected(app_error_from_http(
        http::Error{http::ErrorKind::Decode, fmt::format("error decoding response body: {}", file.error())}));
  }
  return std::move(*file);
}

}  // namespace

CatalogSources build_catalog_sources() { return {build::catalog_url, build::release_api_url}; }

std::expected<std::vector<CatalogEntry>, std::string> fetch_catalog(const http::Client& client,
                                                                    const CatalogSources& sources) {
  auto file = download_source(client, sources.catalog_url);
  if (!file) return std::unexpected(std::move(file.error()));

  std::vector<CatalogEntry> entries;
  for (SourceGame& source : file->games) {
    if (!validate_game_id(source.id)) continue;

    CatalogEntry entry;
    CatalogGame& game = entry.game;
    game.id = source.id;
    game.name = source.name;
    game.tagline = source.tagline ? *source.tagline : derive_tagline(source.description);
    game.description = source.description;
    game.status = source.status ? *source.status : std::string("available");
    game.tags = source.tags;
    game.palette = source.palette ? *source.palette : default_palette(source.id);
    entry.pack = source.pack;

    // A repository text that is not a plain "owner/name" counts as no repository: it must not
    // reach the request path.
    const bool has_repo = source.repo && is_repo_name(*source.repo);
    // Any status other than "available" skips the lookup and is rewritten to "coming-soon", so an
    // unknown status never reaches the pages.
    if (!has_repo || game.status != "available") {
      game.status = "coming-soon";
    } else {
      auto release = fetch_latest_release(client, sources.release_api_url, *source.repo, source.name);
      // One failed lookup discards every entry gathered so far.
      if (!release) return std::unexpected(std::move(release.error()));
      apply_release(*release, source.asset_prefix, source.asset_suffix, game, entry);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string derive_tagline(std::string_view description) {
  // npos makes substr take the whole text; "Fast racing: online." gives "Fast racing.".
  const size_t stop = description.find_first_of(".:");
  const std::string_view head = text::trim(description.substr(0, stop));
  if (head.empty()) return {};
  return std::string(head) + ".";
}

std::array<std::string, 2> default_palette(std::string_view id) {
  uint32_t h = 7;
  // Unsigned arithmetic wraps modulo 2^32. Example: id "a" gives 7*31+97 = 314, and 314 % 5 = 4
  // picks the fifth pair; an empty id keeps 7 and picks the third.
  for (char c : id) h = h * 31u + static_cast<uint8_t>(c);
  const auto& row = kPalettes[h % 5];
  return {row[0], row[1]};
}

}  // namespace forge::catalog
