// The catalog source file games.json and the catalog fetch built from it and from the release
// lookups of the games that can be obtained.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/records.hpp"
#include "common/http.hpp"
#include "common/json.hpp"

namespace forge::catalog {

// One game as the shop's maintainers describe it.
struct SourceGame {
  std::string id;
  std::string name;
  std::optional<std::string> repo;
  std::optional<std::string> asset_prefix;
  std::optional<std::string> asset_suffix;
  std::optional<std::string> pack;
  std::string description;  // missing: empty; null is a fault
  std::optional<std::string> tagline;
  std::vector<std::string> tags;  // missing: empty; null is a fault
  std::optional<std::array<std::string, 2>> palette;
  std::optional<std::string> status;
};

struct CatalogFile {
  std::vector<SourceGame> games;
};

// Where the fetch asks: the catalog source file's address and the code host's REST origin.
struct CatalogSources {
  std::string catalog_url;
  std::string release_api_url;
};

// The addresses fixed in this build.
CatalogSources build_catalog_sources();

// Downloads the source file, then looks up the latest release of every game that can be
// obtained, one request after another in file order. Games whose id breaks the id rule are
// dropped silently. Any failure fails the whole fetch with its German text; nothing partial is
// given. Blocks the calling thread; takes no lock and writes nothing.
std::expected<std::vector<CatalogEntry>, std::string> fetch_catalog(const http::Client& client,
                                                                    const CatalogSources& sources);

// The text before the first "." or ":" (the whole text when there is none), trimmed, with one
// "." appended; empty when nothing is left.
std::string derive_tagline(std::string_view description);

// The built-in cover colours of a game: one of five pairs, chosen by a 32-bit hash of the id.
std::array<std::string, 2> default_palette(std::string_view id);

}  // namespace forge::catalog

namespace forge::json {

template <>
struct Record<catalog::SourceGame> {
  using G = catalog::SourceGame;
  static constexpr std::string_view name = "SourceGame";
  static constexpr auto fields = std::make_tuple(
      field("id", &G::id), field("name", &G::name), field("repo", &G::repo), field("asset_prefix", &G::asset_prefix),
      field("asset_suffix", &G::asset_suffix), field("pack", &G::pack), defaulted("description", &G::description),
      field("tagline", &G::tagline), defaulted("tags", &G::tags), field("palette", &G::palette),
      field("status", &G::status));
};

template <>
struct Record<catalog::CatalogFile> {
  static constexpr std::string_view name = "CatalogFile";
  static constexpr auto fields = std::make_tuple(field("games", &catalog::CatalogFile::games));
};

}  // namespace forge::json
