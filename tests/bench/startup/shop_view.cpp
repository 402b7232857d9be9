#include "bench/startup/shop_view.hpp"

#include <thread>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "bench/startup/process_tree.hpp"
#include "support/bridge_client.hpp"
#include "support/child_process.hpp"

namespace forge::bench {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// How the shop view marks its game cards, and how the sign-in form is found. The page's own
// markup: keep these in step with ui/pages/src/views/.
constexpr const char* kCardSelector = ".shop-grid .shop-card";
constexpr const char* kLoginForm = "form.login-card";

// Page scripts: bodies of async functions in the main window's page, their arguments by name.
constexpr const char* kFormPresent = "return document.querySelector(form + ' input[type=password]') !== null;";

// Arms the measurement. The catalog's answer reaches the page as JSON text that the launcher's
// page bridge parses with the global JSON.parse before the page's own code sees it; wrapping that
// function marks the arrival of the first text that holds `wanted` or more games (the moment the
// answer is handed to the page, before it is parsed). Two moments are timed from there, each to
// the end of the frame that shows it: the first DOM change that alters the number of cards (the
// shop view rendered with the new catalog; whether those cards already fill the visible part of
// the shop is recorded), and the first after which all `wanted` cards are in the document. A
// frame is the next animation frame (its callbacks run before that frame's style, layout and
// paint) and the first task after it the end of its rendering.
constexpr const char* kArm = R"JS(
  const bench = { result: null };
  window.__forgeBench = bench;
  const count = () => document.querySelectorAll(selector).length;
  const parse = JSON.parse;
  JSON.parse = function (text, reviver) {
    const entered = performance.now();
    const value = parse.call(JSON, text, reviver);
    if (bench.arrived === undefined && typeof text === 'string' && text.length > 10000) {
      const games = value && value.value && value.value.games;
      if (Array.isArray(games) && games.length >= wanted) {
        bench.arrived = entered;
        bench.parsed = performance.now();
        bench.before = count();
        JSON.parse = parse;
      }
    }
    return value;
  };
  // Whether the shown cards reach past the bottom of the shop's visible part.
  const filled = () => {
    const cards = document.querySelectorAll(selector);
    const last = cards[cards.length - 1];
    const view = last && last.closest('.scroll');
    return !!view && last.getBoundingClientRect().top >= view.getBoundingClientRect().bottom;
  };
  const finish = () => {
    if (bench.first && bench.first.painted !== undefined && bench.all && bench.all.painted !== undefined)
      bench.result = { arrived: bench.arrived, parsed: bench.parsed, first: bench.first, all: bench.all, cards: count() };
  };
  const afterFrame = (mark) => requestAnimationFrame(() => {
    mark.frame = performance.now();
    setTimeout(() => { mark.painted = performance.now(); finish(); }, 0);
  });
  const observer = new MutationObserver(() => {
    if (bench.arrived === undefined) return;
    const cards = count();
    if (bench.first === undefined && cards !== bench.before) {
      bench.first = { committed: performance.now(), cards, filled: filled() };
      afterFrame(bench.first);
    }
    if (bench.all === undefined && cards >= wanted) {
      bench.all = { committed: performance.now() };
      observer.disconnect();
      afterFrame(bench.all);
    }
  });
  observer.observe(document.body, { childList: true, subtree: true });
  return true;
)JS";

// Fills in the sign-in form as typing would and sends it once the view has taken the input.
constexpr const char* kSignIn = R"JS(
  const f = document.querySelector(form);
  if (!f) return false;
  const fill = (input, value) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  };
  fill(f.querySelector('input[autocomplete=username]'), email);
  fill(f.querySelector('input[type=password]'), password);
  setTimeout(() => f.requestSubmit(), 0);
  return true;
)JS";

constexpr const char* kPoll = R"JS(
  return { result: window.__forgeBench ? window.__forgeBench.result : null,
           cards: document.querySelectorAll(selector).length };
)JS";

}  // namespace

// One measurement, in a launcher of its own. It starts signed out against the small catalog of
// the shop; the shop is then restarted with `games` more. Signing in through the page's form
// shows the shop view with the small catalog and starts a catalog refresh (the sign-in's last
// step), whose answer brings the many games at once. Unexpected only when the harness fails;
// nullopt with `skipped` set when this build cannot be measured.
std::expected<std::optional<RenderFigure>, std::string> measure_render(const fs::path& root, int games, ShopSwitch& shop,
                                                                       std::string& skipped) {
  if (!fs::exists(test_executable())) {
    skipped = "no test executable (configure with -DFORGE_TEST_BRIDGE=ON)";
    return std::nullopt;
  }
  if (auto ready = shop.use({}); !ready) return std::unexpected(ready.error());
  const auto env = start_folders(root);
  test::ChildProcess launcher({test_executable().string()}, root / "launcher.log", env);
  if (!launcher.started()) return std::unexpected("the launcher could not be started");
  const TreeEnd end(launcher);
  auto connected = test::BridgeClient::connect(root / "run" / kIdentifier / "test-bridge.sock", 60s);
  if (!connected) return std::unexpected("no test bridge: " + connected.error() + "\n" + launcher.log_text());
  test::BridgeClient& bridge = **connected;
  auto script = [&](const char* body, const json& args) -> std::expected<json, std::string> {
    auto answer = bridge.script("main", body, args);
    if (!answer) return std::unexpected(answer.error());
    if (!answer->ok) return std::unexpected("page script failed: " + answer->error);
    return answer->value;
  };
  auto started = bridge.call("main", "wait_for_startup");
  if (!started || !started->ok) return std::unexpected("the launcher did not start:\n" + launcher.log_text());

  bool form = false;
  for (const auto until = Clock::now() + 30s; !form && Clock::now() < until; std::this_thread::sleep_for(100ms)) {
    auto present = script(kFormPresent, {{"form", kLoginForm}});
    if (!present) return std::unexpected(present.error());
    form = *present == true;
  }
  if (!form) return std::unexpected(fmt::format("the page shows no sign-in form ({})", kLoginForm));

  if (auto ready = shop.use({"--many-games", std::to_string(games)}); !ready) return std::unexpected(ready.error());
  auto armed = script(kArm, {{"selector", kCardSelector}, {"wanted", games}});
  if (!armed) return std::unexpected(armed.error());
  auto sent = script(kSignIn, {{"form", kLoginForm}, {"email", "demo@tolvara.test"}, {"password", "tolvara-demo"}});
  if (!sent) return std::unexpected(sent.error());

  // The shop view shows the small catalog's cards soon after the sign-in; the many games take
  // one release lookup each in the core before their answer comes.
  size_t cards = 0;
  const auto sent_at = Clock::now();
  for (const auto until = sent_at + 180s; Clock::now() < until; std::this_thread::sleep_for(200ms)) {
    auto polled = script(kPoll, {{"selector", kCardSelector}});
    if (!polled) return std::unexpected(polled.error());
    cards = polled->value("cards", size_t{0});
    if (cards == 0 && Clock::now() > sent_at + 60s)
      return std::unexpected(fmt::format("the page shows no shop cards ({}) after signing in", kCardSelector));
    const json& r = (*polled)["result"];
    if (!r.is_object()) continue;
    RenderFigure f;
    f.parse_ms = r["parsed"].get<double>() - r["arrived"].get<double>();
    const json& first = r["first"];
    f.handling_ms = first["committed"].get<double>() - r["parsed"].get<double>();
    f.to_frame_ms = first["frame"].get<double>() - first["committed"].get<double>();
    f.paint_ms = first["painted"].get<double>() - first["frame"].get<double>();
    f.total_ms = first["painted"].get<double>() - r["arrived"].get<double>();
    f.first_cards = first["cards"].get<size_t>();
    f.filled = first["filled"].get<bool>();
    f.all_ms = r["all"]["painted"].get<double>() - r["arrived"].get<double>();
    f.cards = r["cards"].get<size_t>();
    return f;
  }
  return std::unexpected(
      fmt::format("the shop view never held {} cards ({}); {} at the end", games, kCardSelector, cards));
}


}  // namespace forge::bench
