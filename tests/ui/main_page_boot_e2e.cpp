// The main page boots its real store in the real webview, against the local shop. A fresh start
// shows the sign-in form; after signing in through it the shop lists the catalog's games. Each of
// the store's four event subscriptions is seen at work through what the page shows: a claim made
// behind the page's back ("library-changed"), the engine download of an install ("install-progress"),
// the end of a game that quit by itself ("game-exited") and a sign-out from outside ("account-changed").
// A second start reads the signed-in account, the library and the installation at boot and then
// refreshes the catalog, which has grown in the meantime.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/bridge_client.hpp"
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

class MainPageBoot : public ::testing::Test {
 protected:
  void start_shop(std::vector<std::string> extra) {
    shop.reset();
    shop.emplace(root / "shop", std::move(extra));
    auto up = shop->ready();
    ASSERT_TRUE(up) << up.error();
  }

  // The catalog's game names in the core's order (read only, answered from memory).
  std::vector<std::string> catalog_names(test::LauncherRun& run) {
    std::vector<std::string> names;
    auto answer = run.bridge().call("main", "get_catalog", {{"refresh", false}});
    if (!answer || !answer->ok) return names;
    for (const json& game : answer->value.at("games")) names.push_back(game.at("name").get<std::string>());
    return names;
  }

  // A script round trip first, so that every problem up to now has been reported.
  void expect_no_page_problems(test::LauncherRun& run) {
    ASSERT_TRUE(run.page().run("return null;"));
    EXPECT_TRUE(run.bridge().page_problems().empty()) << test::describe_problems(run.bridge().page_problems());
  }

  test::TempDir dirs;
  fs::path root = dirs.path();
  std::optional<test::LocalShop> shop;
};

TEST_F(MainPageBoot, FreshStartSignInListenersAndASecondStartWithItsReadsAndCatalogRefresh) {
  // The engine build comes at 4 MiB/s, so its download shows for a few seconds.
  start_shop({"--throttle", "4096"});

  {
    test::LauncherRun run(kLauncher, root / "launcher", "first");
    ASSERT_DONE(run.connect());
    auto& page = run.page();
    ASSERT_DONE(run.wait_shown());
    EXPECT_EQ(page.run("return document.title;").value_or(json()), "Tolvara Forge");

    // No account yet: the sign-in form.
    ASSERT_DONE(page.wait_until("the sign-in form", test::kSignInForm));
    ASSERT_DONE(page.snapshot("boot-fresh-sign-in"));

    ASSERT_DONE(page.type("E-Mail", "demo@tolvara.test"));
    ASSERT_DONE(page.type("Passwort", "tolvara-demo"));
    ASSERT_DONE(page.click("Anmelden"));

    // An empty library starts on the shop, which lists every catalog game as a card.
    ASSERT_DONE(page.wait_for_text("Alle Spiele", 60s));
    const auto names = catalog_names(run);
    ASSERT_EQ(names.size(), 4u);
    ASSERT_DONE(page.wait_until("a card for every catalog game and their count",
                                "__names.every((n) => controls(n).length === 1) && hasText(`${__names.length} Spiele`)",
                                {{"__names", names}}));
    ASSERT_DONE(page.snapshot("boot-fresh-shop"));

    // "library-changed": a claim the page did not make reaches the shop through the event alone.
    auto claimed = run.bridge().call("main", "claim_game", {{"gameId", "sternenfall"}});
    ASSERT_TRUE(claimed && claimed->ok) << (claimed ? claimed->error : claimed.error());
    ASSERT_DONE(page.wait_until("the Sternenfall card to carry the library flag",
                                "(() => { const card = control('Sternenfall'); return !!card && textOf(card).includes('In der Bibliothek'); })()"));
    ASSERT_DONE(page.wait_until("the hero to lead to the library", "!!control('Zur Bibliothek')"));

    // "install-progress": the progress bar names the engine download and moves only with the
    // core's events; every state it shows is recorded.
    ASSERT_DONE(page.click("Bibliothek", {test::kMainTabs}));
    ASSERT_DONE(page.run(R"(
      window.__seenProgress = [];
      const record = () => {
        for (const bar of document.querySelectorAll('[role="progressbar"]'))
          window.__seenProgress.push({ status: nameOf(bar), percent: Number(bar.getAttribute('aria-valuenow')) });
      };
      new MutationObserver(record).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
      return null;
    )"));
    ASSERT_DONE(page.click("Installieren"));
    ASSERT_DONE(page.wait_until("the finished install", "!!control('Spielen')", {}, 180s));
    auto seen = page.run("return window.__seenProgress;");
    ASSERT_TRUE(seen) << seen.error();
    bool engine_shown = false, moved = false;
    for (const json& s : *seen) {
      engine_shown = engine_shown || s.value("status", "") == "Lädt Godot (einmalig)";
      moved = moved || s.value("percent", 0.0) > 0;
    }
    EXPECT_TRUE(engine_shown) << seen->dump();
    EXPECT_TRUE(moved) << seen->dump();

    // "game-exited": the running badge goes only when the core reports the game's end; this game
    // quits by itself after a few seconds.
    ASSERT_DONE(page.click("Spielen"));
    ASSERT_DONE(page.wait_for_text("Läuft", 30s, ".library-bar"));
    ASSERT_DONE(page.wait_until("the game to end by itself", "!!control('Spielen') && !hasText('Läuft', '.library-bar')", {}, 90s));
    ASSERT_DONE(page.wait_for_text("Gerade eben"));
    expect_no_page_problems(run);

    // The window's own close button ends the launcher.
    ASSERT_DONE(page.click_to_close("Schließen"));
    const auto code = run.process().wait_exit_code(30s);
    ASSERT_TRUE(code.has_value()) << "the launcher did not end after its window was closed\n" << run.log();
    EXPECT_EQ(*code, 0) << run.log();
  }

  // The shop now also offers "Das Archiv"; the launcher's catalog cache does not know it yet.
  start_shop({"--big-game", "2"});
  {
    test::LauncherRun run(kLauncher, root / "launcher", "second");
    ASSERT_DONE(run.connect());
    auto& page = run.page();
    ASSERT_DONE(run.wait_shown());

    // With the catalog in the cache the first frame shows its games: the shown window already
    // lists the owned game. The core answers get_catalog without refresh from memory at once, so
    // that answer reaches the page ahead of the answers of the reads sent after it, every time.
    auto first_frame = page.run("return !!control('Sternenfall', { within: '.library-list' });");
    ASSERT_TRUE(first_frame) << first_frame.error();
    EXPECT_EQ(*first_frame, json(true)) << page.page_text();
    auto order = page.run(R"(
      const seen = new Set();
      for (let i = 0; i < 20; i++) {
        const got = [];
        await Promise.all([
          window.__FORGE__.invoke('get_catalog', { refresh: false }).then(() => got.push('catalog')),
          window.__FORGE__.invoke('get_library').then(() => got.push('library')),
          window.__FORGE__.invoke('get_installs').then(() => got.push('installs')),
        ]);
        seen.add(got.join(' '));
      }
      return [...seen];
    )");
    ASSERT_TRUE(order) << order.error();
    EXPECT_EQ(*order, json::array({"catalog library installs"}));

    // The account, the library and the installation were read at boot: a non-empty library
    // starts on the library view, with the installed game ready to play.
    ASSERT_DONE(page.wait_until("the library with the installed Sternenfall",
                                "(() => { const item = control('Sternenfall'); return !!item && textOf(item).includes('Installiert')"
                                " && !!control('Spielen') && !field('Passwort'); })()",
                                {}, 60s));
    ASSERT_DONE(page.wait_until("the library tab to be the current one",
                                "control('Bibliothek', { within: __tabs }).getAttribute('aria-current') === 'page'",
                                {{"__tabs", test::kMainTabs}}));
    ASSERT_DONE(page.snapshot("boot-second-library"));

    // Boot answers the catalog from the cache (four games); only the refresh that follows can
    // bring the fifth.
    ASSERT_DONE(page.click("Shop", {test::kMainTabs}));
    ASSERT_DONE(page.wait_until("the refreshed catalog with Das Archiv", "!!control('Das Archiv') && hasText('5 Spiele')", {}, 60s));

    // "account-changed": a sign-out behind the page's back brings the sign-in form back.
    auto out = run.bridge().call("main", "logout", {{"force", true}});
    ASSERT_TRUE(out && out->ok) << (out ? out->error : out.error());
    ASSERT_DONE(page.wait_until("the sign-in form after the sign-out", test::kSignInForm));
    expect_no_page_problems(run);
    run.process().stop();
  }
}

}  // namespace
}  // namespace forge
