#include "catalog/command.hpp"

#include <mutex>
#include <utility>

#include "catalog/cache_file.hpp"
#include "common/time.hpp"

namespace forge::catalog {

namespace {

// Two fetches may finish at the same time. Saving and replacing happen as one step under this
// lock, so the file and memory always end up holding the same catalog. Only this step takes it;
// the catalog lock is taken inside it for the replacement alone.
std::mutex& save_and_replace_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

CatalogResponse catalog_response(const CatalogCache& cache, bool offline, std::optional<std::string> error) {
  CatalogResponse response;
  response.games.reserve(cache.entries.size());
  for (const CatalogEntry& entry : cache.entries) response.games.push_back(entry.game);
  response.offline = offline;
  response.fetchedAt = cache.fetched_at;
  response.error = std::move(error);
  return response;
}

std::optional<CatalogResponse> catalog_from_memory(AppState& state) {
  std::lock_guard lock(state.catalog.mutex);
  if (state.catalog.value.entries.empty()) return std::nullopt;
  return catalog_response(state.catalog.value, false, std::nullopt);
}

std::expected<CatalogResponse, std::string> get_catalog(AppState& state, bool refresh) {
  return get_catalog(state, refresh, build_catalog_sources());
}

std::expected<CatalogResponse, std::string> get_catalog(AppState& state, bool refresh, const CatalogSources& sources) {
  CatalogCache current;
  {
    std::lock_guard lock(state.catalog.mutex);
    current = state.catalog.value;
  }
  if (!refresh && !current.entries.empty()) return catalog_response(current, false, std::nullopt);

  auto fetched = fetch_catalog(*state.http_client, sources);
  if (!fetched) {
    if (current.entries.empty()) return std::unexpected(std::move(fetched.error()));
    return catalog_response(current, true, std::move(fetched.error()));
  }

  CatalogCache next{.fetched_at = now_utc_text(), .entries = std::move(*fetched)};
  CatalogResponse response = catalog_response(next, false, std::nullopt);
  {
    std::lock_guard serial(save_and_replace_lock());
    // Disk first: memory never holds a fetched catalog that the file does not.
    if (auto saved = save_catalog_cache(state.data_dir, next); !saved) return std::unexpected(std::move(saved.error()));
    std::lock_guard lock(state.catalog.mutex);
    std::swap(state.catalog.value, next);
  }
  return response;  // `next` now holds the old catalog and is released here, outside the lock
}

}  // namespace forge::catalog
