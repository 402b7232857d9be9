#include "catalog/cache_file.hpp"

#include "common/files.hpp"
#include "common/json.hpp"

namespace forge::catalog {

CatalogCache read_catalog_cache(const std::filesystem::path& data_dir) {
  auto text = files::read_file(data_dir / "catalog-cache.json");
  if (!text) return {};
  auto cache = json::read_text<CatalogCache>(*text);
  if (!cache) return {};
  return std::move(*cache);
}

}  // namespace forge::catalog
