/*
 * Loads and stores the catalog cache: loading turns every failure into the empty cache, while
 * saving builds the whole JSON text first and then hands it to the atomic file writer.
 */
#include "catalog/cache_file.hpp"

#include <exception>

#include <fmt/core.h>

#include "common/files.hpp"
#include "common/json.hpp"

namespace forge::catalog {

CatalogCache read_catalog_cache(const std::filesystem::path& data_dir) {
  auto text = files::read_file(data_dir / kCatalogCacheFile);
  if (!text) return {};
  auto cache = json::read_text<CatalogCache>(*text);
  // A file that exists but does not parse is treated exactly like a missing one.
  if (!cache) return {};
  return std::move(*cache);
}

std::expected<void, std::string> save_catalog_cache(const std::filesystem::path& data_dir, const CatalogCache& cache) {
  // The whole text is built before anything touches the disk.
  std::string text;
  try {
    text = json::to_pretty(cache);
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("Ungültige Daten: {}", e.what()));
  }
  return files::write_atomic(data_dir / kCatalogCacheFile, text);
}

}  // namespace forge::catalog
