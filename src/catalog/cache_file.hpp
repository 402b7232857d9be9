// The file catalog-cache.json: the catalog of the last successful fetch, read at start.
#pragma once

#include <filesystem>

#include "catalog/records.hpp"

namespace forge::catalog {

// The whole file must be one CatalogCache record (strict reader; only white space may follow).
// A missing or unreadable file, or any fault, gives the empty cache; nothing is reported and the
// file is left as it is.
CatalogCache read_catalog_cache(const std::filesystem::path& data_dir);

}  // namespace forge::catalog
