// A first start over a slow network: the code host holds back every answer (the local shop's
// --code-host-delay, let go by the test) while the account service answers at once. The window
// is shown and the sign-in form works while the catalog has not come; signed in, the shop says
// that it is loading; once the code host answers, the shop fills with the catalog's games. The
// test waits for what the page shows, never for a time: the catalog cannot come before the test
// lets the code host answer.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/launcher_run.hpp"
#include "support/local_shop.hpp"
#include "support/page_driver.hpp"
#include "support/temp_dir.hpp"

namespace forge {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

const fs::path kLauncher = FORGE_TEST_LAUNCHER;
using test::kShopGames;
// Longer than any start takes, shorter than the launcher's read limit (30 s), so a held answer
// still comes should the test fail before it lets the code host go.
constexpr const char* kHoldMs = "25000";

// Whether the page has had an answer to get_catalog (the test executable records every call).
constexpr const char* kCatalogAnswered =
    "return window.__forgeTimeline.calls.some((c) => c.command === 'get_catalog' && c.answered !== null);";

TEST(SlowNetwork, FirstStartShowsTheWindowAndSignInBeforeTheCatalogAndFillsTheShopWhenItComes) {
  test::TempDir dirs;
  test::LocalShop shop(dirs.path() / "shop", {"--code-host-delay", kHoldMs});
  ASSERT_DONE(shop.ready());

  test::LauncherRun run(kLauncher, dirs.path() / "launcher", "launcher");
  ASSERT_DONE(run.connect());
  auto& page = run.page();
  ASSERT_DONE(run.wait_shown());

  // The window is up and the sign-in form can be used; the catalog has not come.
  ASSERT_DONE(page.wait_until("the sign-in form", test::kSignInForm));
  EXPECT_EQ(page.run(kCatalogAnswered).value_or(json()), false);
  ASSERT_DONE(page.snapshot("slow-network-sign-in"));
  ASSERT_DONE(page.type("E-Mail", "demo@tolvara.test"));
  ASSERT_DONE(page.type("Passwort", "tolvara-demo"));
  ASSERT_DONE(page.click("Anmelden"));

  // Signed in: an empty library starts on the shop, which says that it is loading, not that it
  // has no games.
  ASSERT_DONE(page.wait_for_text("Shop wird geladen …", 60s, ".shop-all"));
  EXPECT_EQ(page.run("return document.querySelector('.shop-all').getAttribute('aria-busy');").value_or(json()), "true");
  EXPECT_EQ(page.run("return document.querySelectorAll('.shop-card').length;").value_or(json()), 0);
  EXPECT_EQ(page.run(kCatalogAnswered).value_or(json()), false);
  ASSERT_DONE(page.snapshot("slow-network-shop-loading"));

  // The code host answers: the shop fills, with no notice of a failure.
  shop.release_held();
  ASSERT_DONE(page.wait_until("a card for every catalog game and their count",
                              "__names.every((n) => controls(n).length === 1) && hasText(`${__names.length} Spiele`)",
                              {{"__names", kShopGames}}, 60s));
  EXPECT_EQ(page.run("return document.querySelector('.shop-all').getAttribute('aria-busy');").value_or(json()), "false");
  EXPECT_FALSE(page.run("return hasText('Shop konnte nicht geladen werden');").value_or(json(true)).get<bool>());
  ASSERT_DONE(page.snapshot("slow-network-shop-filled"));

  ASSERT_TRUE(page.run("return null;"));
  EXPECT_TRUE(run.bridge().page_problems().empty()) << test::describe_problems(run.bridge().page_problems());
  run.process().stop();
}

}  // namespace
}  // namespace forge
