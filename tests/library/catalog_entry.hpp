// A catalog entry with only the id and the status set, for the library's tests.
#pragma once

#include <string>

#include "catalog/records.hpp"

namespace forge::test {

inline catalog::CatalogEntry entry(std::string id, std::string status) {
  catalog::CatalogEntry e;
  e.game.id = std::move(id);
  e.game.status = std::move(status);
  return e;
}

}  // namespace forge::test
