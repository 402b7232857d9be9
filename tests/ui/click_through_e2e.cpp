// A person's whole way through the real launcher, against the local shop, by clicking and typing
// in the pages alone: a wrong password, the sign-in, the shop with its covers, a game page,
// getting the game, its install with progress in the Downloads tab (paused and resumed), playing
// it with the real engine and ending it, the play time in the library, the uninstall and the
// sign-out from the profile. Each view is saved as a snapshot. No command is called around the
// pages; what the test reads it reads from the page. On the way it follows the keyboard focus: to
// each new view's heading, and, where a button pressed from the keyboard is replaced, to the
// control that replaced it.
#include <chrono>
#include <optional>
#include <string>
#include <thread>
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
using test::kShopGames;
// Runs 15 s before it quits by itself: long enough to be ended by hand.
constexpr const char* kGame = "Nebelpfad";

// Records, from now on, every notice the page shows and every state of a progress bar in the
// Downloads view, in window.__notices and window.__progress.
constexpr const char* kRecorders = R"JS(
  window.__notices = [];
  window.__progress = [];
  const record = () => {
    for (const notice of document.querySelectorAll('.notice')) {
      const text = norm(notice.textContent);
      if (text && !window.__notices.includes(text)) window.__notices.push(text);
    }
    for (const bar of document.querySelectorAll('.downloads-view [role="progressbar"]')) {
      const row = bar.closest('.downloads-row');
      const status = row ? norm(row.querySelector('.downloads-status')?.textContent) : '';
      const percent = Number(bar.getAttribute('aria-valuenow'));
      const last = window.__progress.at(-1);
      if (!last || last.status !== status || last.percent !== percent) window.__progress.push({ status, percent });
    }
  };
  new MutationObserver(record).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  return null;
)JS";

// The percentage the Downloads view shows for the game's active row, or null.
constexpr const char* kRowPercent =
    "(() => { const row = Array.from(document.querySelectorAll('.downloads-view .downloads-row:not(.finished)'))"
    ".find((r) => norm(r.querySelector('.downloads-name')?.textContent) === __game);"
    " const bar = row && row.querySelector('[role=\"progressbar\"]');"
    " return bar ? Number(bar.getAttribute('aria-valuenow')) : null; })()";

// Waits until the element the expression `element` (page helpers in scope) names holds the
// keyboard focus. A new view takes it to its heading; a block whose button was replaced, to its
// new first control.
std::expected<nlohmann::json, std::string> wait_focus(test::PageDriver& page, const std::string& what, const std::string& element) {
  return page.wait_until("the focus on " + what,
                         "(() => { const el = " + element + "; return !!el && document.activeElement === el; })()");
}

// Presses a control as the keyboard does: the control has the focus (a pointer's press gives a
// button none here), then Return.
std::expected<void, std::string> press_by_keyboard(test::PageDriver& page, const std::string& name, const std::string& within) {
  auto focused = page.wait_until("\"" + name + "\" to take the focus",
                                 "(() => { const el = control(__name, { within: __within });"
                                 " if (!el || el.disabled) return false; el.focus(); return document.activeElement === el; })()",
                                 {{"__name", name}, {"__within", within}});
  if (!focused) return std::unexpected(focused.error());
  return page.press_key("Return");
}

// The value of a stat of the library's detail, by its label.
std::string library_stat(test::PageDriver& page, const std::string& label) {
  auto value = page.run(
      "const stat = Array.from(document.querySelectorAll('.library-stat'))"
      ".find((s) => norm(s.querySelector('.library-stat-label')?.textContent) === __label);"
      " return stat ? norm(stat.querySelector('.library-stat-value').textContent) : null;",
      {{"__label", label}});
  return value && value->is_string() ? value->get<std::string>() : "<no stat " + label + ">";
}

TEST(ClickThrough, SignInGetInstallPauseResumePlayStopUninstallAndSignOutByThePagesAlone) {
  test::TempDir dirs;
  // Downloads come at 1 MiB/s, so the engine build's download (about 12 MB) can be seen, paused
  // and resumed.
  test::LocalShop shop(dirs.path() / "shop", {"--throttle", "1024"});
  ASSERT_DONE(shop.ready());

  test::LauncherRun run(kLauncher, dirs.path() / "launcher", "launcher");
  ASSERT_DONE(run.connect());
  ASSERT_DONE(run.wait_shown());
  auto& page = run.page();
  ASSERT_DONE(page.run(kRecorders));

  // A wrong password: the core's text in the form's error line, and the form stays.
  ASSERT_DONE(page.wait_until("the sign-in form", test::kSignInForm));
  // The first content after the start takes no focus of its own.
  auto boot_focus = page.run("return document.activeElement === document.body;");
  ASSERT_DONE(boot_focus);
  EXPECT_EQ(*boot_focus, true);
  ASSERT_DONE(page.snapshot("view-sign-in"));
  ASSERT_DONE(page.type("E-Mail", "demo@tolvara.test"));
  ASSERT_DONE(page.type("Passwort", "nicht-das-passwort"));
  ASSERT_DONE(page.click("Anmelden"));
  auto error_line = page.wait_until("the error line of the sign-in form",
                                    "(() => { const line = document.querySelector('form [role=\"alert\"]');"
                                    " return line && visible(line) ? norm(line.textContent) : null; })()",
                                    {}, 60s);
  ASSERT_DONE(error_line);
  EXPECT_EQ(*error_line, "E-Mail oder Passwort stimmt nicht.");
  ASSERT_DONE(page.wait_until("the form to take input again", "!field('Passwort').disabled"));
  ASSERT_DONE(page.snapshot("view-sign-in-error"));

  // The right password, typed over the wrong one and sent with the Return key.
  ASSERT_DONE(page.type("Passwort", "tolvara-demo"));
  ASSERT_DONE(page.run("field('Passwort').focus(); return null;"));
  ASSERT_DONE(page.press_key("Return"));

  // An empty library opens the shop: every catalog game as a card with its generated cover.
  ASSERT_DONE(page.wait_for_text("Alle Spiele", 60s));
  ASSERT_DONE(page.wait_until(
      "a card with a drawn cover for every shop game, and their count",
      "__games.every((name) => { const card = control(name, { within: '.shop-grid' });"
      " const svg = card && card.querySelector('.shop-card-cover svg.cover-art');"
      " return !!svg && svg.querySelectorAll('polygon').length > 2 && visible(svg); })"
      " && hasText(`${__games.length} Spiele`, '.shop-all-head')",
      {{"__games", kShopGames}}, 60s));
  ASSERT_DONE(page.wait_until("the hero's cover", "!!document.querySelector('.shop-hero svg.cover-art')"));
  // The shop took the place of the form: the focus is on its heading, without a ring.
  ASSERT_DONE(wait_focus(page, "the shop's heading", "document.querySelector('.shop-hero h1')"));
  ASSERT_DONE(page.snapshot("view-shop"));

  // The game page: banner with the name, the release notes, "Holen" in the side panel.
  ASSERT_DONE(page.click(kGame, {".shop-grid"}));
  ASSERT_DONE(page.wait_until("the game page of Nebelpfad",
                              "norm(document.querySelector('.game-banner h1')?.textContent) === __game"
                              " && !!document.querySelector('.game-banner svg.cover-art') && hasText('Was ist neu')",
                              {{"__game", kGame}}));
  ASSERT_DONE(wait_focus(page, "the game page's heading", "document.querySelector('.game-banner h1')"));
  // The facts name the system this launcher is built for.
  auto platform = page.run(
      "const row = Array.from(document.querySelectorAll('.game-facts > div')).find((r) => norm(r.querySelector('dt')?.textContent) === 'Plattform');"
      " return row ? norm(row.querySelector('dd').textContent) : null;");
  ASSERT_DONE(platform);
  EXPECT_EQ(*platform, "Linux");
  ASSERT_DONE(page.snapshot("view-game-page"));
  ASSERT_DONE(press_by_keyboard(page, "Holen", ".game-side"));
  ASSERT_DONE(wait_focus(page, "the way to the library that replaced \"Holen\"", "control('In der Bibliothek', { within: '.game-side' })"));
  ASSERT_DONE(page.click("In der Bibliothek", {".game-side"}));

  // The library shows the claimed game, not installed yet; the install starts from there.
  ASSERT_DONE(page.wait_until("the library's detail of Nebelpfad",
                              "norm(document.querySelector('.library-banner h1')?.textContent) === __game"
                              " && control('Bibliothek', { within: __tabs })?.getAttribute('aria-current') === 'page'",
                              {{"__game", kGame}, {"__tabs", test::kMainTabs}}));
  EXPECT_EQ(library_stat(page, "Zuletzt gespielt"), "Noch nie");
  ASSERT_DONE(wait_focus(page, "the library's heading", "document.querySelector('.library-banner h1')"));
  ASSERT_DONE(press_by_keyboard(page, "Installieren", ".library-bar"));
  ASSERT_DONE(wait_focus(page, "\"Pausieren\", which replaced \"Installieren\"", "control('Pausieren', { within: '.library-bar' })"));

  // The Downloads tab carries the count and shows the progress, which moves.
  ASSERT_DONE(page.click("Downloads 1", {test::kMainTabs}));
  ASSERT_DONE(wait_focus(page, "the Downloads view's heading", "document.querySelector('.downloads-view h1')"));
  ASSERT_DONE(page.wait_until("the install's progress to move in the Downloads view", kRowPercent + std::string(" > 0"),
                              {{"__game", kGame}}, 60s));
  ASSERT_DONE(page.wait_for_text("Lädt Godot (einmalig)", 10s, ".downloads-view"));
  ASSERT_DONE(page.snapshot("view-downloads"));

  // Paused, it stands still; resumed, it goes on from where it stood.
  ASSERT_DONE(page.click("Pausieren", {".downloads-view"}));
  ASSERT_DONE(page.wait_until("the paused row", "!!control('Fortsetzen', { within: '.downloads-view' }) && hasText('Pausiert', '.downloads-view')"));
  auto paused_at = page.run("return " + std::string(kRowPercent) + ";", {{"__game", kGame}});
  ASSERT_DONE(paused_at);
  std::this_thread::sleep_for(2s);
  auto still = page.run("return " + std::string(kRowPercent) + ";", {{"__game", kGame}});
  ASSERT_DONE(still);
  EXPECT_EQ(*still, *paused_at) << "the paused download moved";
  ASSERT_DONE(page.snapshot("view-downloads-paused"));
  ASSERT_DONE(page.click("Fortsetzen", {".downloads-view"}));
  ASSERT_DONE(page.wait_until("the resumed download", "!!control('Pausieren', { within: '.downloads-view' }) || !!document.querySelector('.downloads-view .downloads-row.finished')"));

  // Finished: the row moves to "Fertig", the tab's count goes.
  ASSERT_DONE(page.wait_until("the finished install in the Downloads view",
                              "hasText('Gerade lädt nichts', '.downloads-view') && !!control('Downloads', { within: __tabs })"
                              " && Array.from(document.querySelectorAll('.downloads-view .downloads-row.finished'))"
                              ".some((r) => norm(r.querySelector('.downloads-name')?.textContent) === __game)",
                              {{"__game", kGame}, {"__tabs", test::kMainTabs}}, 180s));
  ASSERT_DONE(page.snapshot("view-downloads-done"));
  auto progress = page.run("return window.__progress;");
  ASSERT_DONE(progress);
  {
    double before_pause = 0, first_after_resume = -1;
    bool paused = false, resumed = false;
    for (const json& step : *progress) {
      const std::string status = step.value("status", "");
      const double percent = step.value("percent", 0.0);
      if (status == "Pausiert") {
        paused = true;
      } else if (!paused && status == "Lädt Godot (einmalig)") {
        before_pause = percent;
      } else if (paused && !resumed && status == "Lädt Godot (einmalig)") {
        resumed = true;
        first_after_resume = percent;
      }
    }
    EXPECT_TRUE(paused && resumed) << progress->dump();
    // The resumed download continues: it does not start over at nothing.
    EXPECT_GT(first_after_resume, 0) << progress->dump();
    EXPECT_GE(first_after_resume + 1, before_pause) << progress->dump();
  }

  // Playing: the real engine runs the game until it is ended by hand.
  ASSERT_DONE(page.click("Bibliothek", {test::kMainTabs}));
  ASSERT_DONE(page.wait_until("the installed game ready to play", "!!control('Spielen', { within: '.library-bar' }) && hasText('Godot 3.2.3', '.library-manage')"));
  ASSERT_DONE(page.snapshot("view-library"));
  ASSERT_DONE(press_by_keyboard(page, "Spielen", ".library-bar"));
  ASSERT_DONE(page.wait_until("the running game with its clock at 0:03",
                              "hasText('Läuft', '.library-bar') && /0:0[3-9]/.test(document.querySelector('.library-bar .elapsed')?.textContent ?? '')",
                              {}, 60s));
  ASSERT_DONE(wait_focus(page, "\"Beenden\", which replaced \"Spielen\"", "control('Beenden', { within: '.library-bar' })"));
  ASSERT_DONE(page.snapshot("view-library-running"));
  ASSERT_DONE(page.click("Beenden", {".library-bar"}));
  ASSERT_DONE(page.wait_until("the game's end", "!!control('Spielen', { within: '.library-bar' }) && !hasText('Läuft', '.library-bar')", {}, 60s));
  ASSERT_DONE(wait_focus(page, "\"Spielen\" after the game's end", "control('Spielen', { within: '.library-bar' })"));
  ASSERT_DONE(page.run("document.activeElement.blur(); return null;"));

  // The play time of the session reaches the library (under a minute reads "0 Min.").
  ASSERT_DONE(page.wait_until("the last-played time", "hasText('Gerade eben', '.library-bar')"));
  EXPECT_EQ(library_stat(page, "Spielzeit"), "0 Min.");
  EXPECT_EQ(library_stat(page, "Zuletzt gespielt"), "Gerade eben");
  ASSERT_DONE(page.snapshot("view-library-played"));

  // The achievements: the shop's games report none.
  ASSERT_DONE(page.click("Erfolge", {test::kMainTabs}));
  ASSERT_DONE(page.wait_until("the achievements view", "!!document.querySelector('.achievements-view h1') && hasText('0 von 0', '.achievements-view')"));
  ASSERT_DONE(page.snapshot("view-achievements"));

  // Uninstalling from the library's management card.
  ASSERT_DONE(page.click("Bibliothek", {test::kMainTabs}));
  ASSERT_DONE(page.click("Deinstallieren", {".library-manage"}));
  ASSERT_DONE(page.wait_until("the uninstalled game", "!!control('Installieren', { within: '.library-bar' }) && !control('Deinstallieren')"));
  ASSERT_DONE(page.snapshot("view-library-uninstalled"));

  // The profile counts the game and its session, then signs out. The sign-out synchronises
  // first, so the confirmation for unsent play time shows only if that did not get through.
  ASSERT_DONE(page.click("Demo", {".titlebar"}));
  ASSERT_DONE(page.wait_until("the profile with the played game",
                              "norm(document.querySelector('.profile-who h1')?.textContent) === 'Demo'"
                              " && hasText(__game, '.profile-recent') && hasText('Spielzeit gesamt', '.profile-stats')",
                              {{"__game", kGame}}));
  ASSERT_DONE(page.snapshot("view-profile"));
  ASSERT_DONE(page.click("Abmelden", {".profile-header"}));
  auto after = page.wait_until("the sign-in form or the question about unsent play time",
                               "(" + std::string(test::kSignInForm) + ") ? 'form' : (control('Trotzdem abmelden') ? 'unsent' : false)", {}, 120s);
  ASSERT_DONE(after);
  if (*after == "unsent") {
    ADD_FAILURE() << "the sign-out found unsent play time although the shop was reachable";
    ASSERT_DONE(page.click("Trotzdem abmelden"));
    ASSERT_DONE(page.wait_until("the sign-in form", test::kSignInForm, {}, 60s));
  }

  // No notice on the way, no script error, no policy violation.
  auto notices = page.run("return window.__notices;");
  ASSERT_DONE(notices);
  EXPECT_TRUE(notices->empty()) << notices->dump();
  ASSERT_DONE(page.run("return null;"));  // every problem up to now has been reported
  EXPECT_TRUE(run.bridge().page_problems().empty()) << test::describe_problems(run.bridge().page_problems());

  ASSERT_DONE(page.click_to_close("Schließen"));
  const auto code = run.process().wait_exit_code(30s);
  ASSERT_TRUE(code.has_value()) << "the launcher did not end after its window was closed\n" << run.log();
  EXPECT_EQ(*code, 0) << run.log();
}

}  // namespace
}  // namespace forge
