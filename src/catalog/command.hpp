// The command get_catalog: the in-memory catalog when it may answer, otherwise a fresh fetch that
// is saved to disk before it replaces the catalog in memory; a failed fetch answers the catalog
// at hand, marked offline.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "catalog/records.hpp"
#include "catalog/source.hpp"
#include "common/json.hpp"
#include "state/app_state.hpp"

namespace forge::catalog {

struct CatalogResponse {
  std::vector<CatalogGame> games;
  bool offline = false;
  std::optional<std::string> fetchedAt;
  std::optional<std::string> error;
};

// The answer for `cache`: every entry's game in order and the cache's fetch time.
CatalogResponse catalog_response(const CatalogCache& cache, bool offline, std::optional<std::string> error);

// The answer of `get_catalog` without refresh when the in-memory catalog holds games (its games
// copied under the catalog lock), else none. Touches neither the network nor the disk, so the
// dispatcher may call it on the UI thread.
std::optional<CatalogResponse> catalog_from_memory(AppState& state);

// The command body with the build's addresses.
std::expected<CatalogResponse, std::string> get_catalog(AppState& state, bool refresh);
// The same with the addresses given.
std::expected<CatalogResponse, std::string> get_catalog(AppState& state, bool refresh, const CatalogSources& sources);

}  // namespace forge::catalog

namespace forge::json {

template <>
struct Record<catalog::CatalogResponse> {
  using R = catalog::CatalogResponse;
  static constexpr std::string_view name = "CatalogResponse";
  static constexpr auto fields = std::make_tuple(field("games", &R::games), field("offline", &R::offline),
                                                 field("fetchedAt", &R::fetchedAt), field("error", &R::error));
};

}  // namespace forge::json
