// catalog-cache.json: the catalog of the last successful fetch, read at start.
#include "catalog/cache_file.hpp"
#include "fuzz_support.hpp"

using namespace forge;

namespace {

// Saves the cache into a fresh folder with the program's own saver and returns the written file
// text; a failed save aborts, since every cache the strict reader accepts must save.
std::string written_file(const catalog::CatalogCache& cache) {
  const auto dir = fuzz::fresh_dir("written");
  auto saved = catalog::save_catalog_cache(dir, cache);
  fuzz::check(saved.has_value(), "a catalog that was read can be saved", saved ? "" : saved.error());
  return fuzz::read_back(dir / catalog::kCatalogCacheFile);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const fuzz::RecordFile<catalog::CatalogCache> file{fuzz::strict_reader<catalog::CatalogCache>, written_file};
  const auto cache = fuzz::check_record_file(file, text);

  const auto dir = fuzz::fresh_dir("data");
  fuzz::write_file(dir / catalog::kCatalogCacheFile, text);
  // A file the strict reader refuses must load as the empty catalog, and an accepted one as
  // exactly that cache.
  fuzz::check(catalog::read_catalog_cache(dir) == cache.value_or(catalog::CatalogCache{}),
              "read_catalog_cache gives what the strict reader gives, or the empty catalog", text);
  return 0;
}
