// The file catalog-cache.json: the catalog of the last successful fetch, read at start and
// rewritten whole after every successful fetch.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "catalog/records.hpp"

namespace forge::catalog {

inline constexpr const char* kCatalogCacheFile = "catalog-cache.json";

// The whole file must be one CatalogCache record (strict reader; only white space may follow).
// A missing or unreadable file, or any fault, gives the empty cache; nothing is reported and the
// file is left as it is.
CatalogCache read_catalog_cache(const std::filesystem::path& data_dir);

// Writes the cache pretty-printed into "catalog-cache.json.tmp" beside the target, then moves it
// over "catalog-cache.json". No folder is created. Failure: "Ungültige Daten: {}" when the text
// cannot be built (nothing written), "Dateifehler: {}" when writing or moving fails (the previous
// file stays; a temporary file may remain).
std::expected<void, std::string> save_catalog_cache(const std::filesystem::path& data_dir, const CatalogCache& cache);

}  // namespace forge::catalog
