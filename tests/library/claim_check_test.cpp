/*
 * Tests check_claimable with a table of states and ids: the id rule applies first, then the id
 * must name a catalog entry whose status is exactly "available".
 */
#include "library/claim_check.hpp"

#include <gtest/gtest.h>

#include "catalog_entry.hpp"

namespace forge::library {
namespace {

using test::entry;

TEST(ClaimCheck, OnlyAnAvailableCatalogGameWithAValidIdPasses) {
  AppState empty;
  AppState shop;
  shop.catalog.value.entries = {entry("moon", "available"), entry("sun", "coming-soon"), entry("star", "Available")};

  struct Case {
    const AppState* state;
    const char* id;
    std::optional<std::string> error;
  };
  // "star" fails because "Available" differs in case, and "mars" is not in the catalog. Both get
  // the same message as a game that is coming soon.
  const Case cases[] = {
      // The id rule comes first, even with an empty catalog.
      {&empty, "Moon", "Ungültige Spiel-ID: Moon"},
      {&empty, "", "Ungültige Spiel-ID: "},
      {&shop, "moon!", "Ungültige Spiel-ID: moon!"},
      {&empty, "moon", "Dieses Spiel kann man noch nicht holen."},
      {&shop, "sun", "Dieses Spiel kann man noch nicht holen."},
      {&shop, "star", "Dieses Spiel kann man noch nicht holen."},
      {&shop, "mars", "Dieses Spiel kann man noch nicht holen."},
      {&shop, "moon", std::nullopt},
  };
  for (const Case& c : cases) {
    auto r = check_claimable(*c.state, c.id);
    if (c.error) {
      ASSERT_FALSE(r) << c.id;
      EXPECT_EQ(r.error(), *c.error) << c.id;
    } else {
      EXPECT_TRUE(r) << c.id;
    }
  }
}

}  // namespace
}  // namespace forge::library
