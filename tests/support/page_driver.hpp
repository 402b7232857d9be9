// Drives a page of the running launcher the way a person would, through the test bridge: finds a
// control by its accessible name, clicks it (only when it is enabled and nothing covers it), types
// into a field found by its label, and waits for texts to appear. Every wait has a deadline and
// fails with a message that names what was awaited and what the page showed instead.
//
// The helpers also exist inside the page for scripts of a test's own (`run`): norm(text),
// visible(el), nameOf(el), controls(name, {within, prefix}), control(name, {within, prefix}),
// field(label), press(el), fill(el, text), hasText(text, within), pageText(), waitFor(what, test, ms)
// and settle().
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/bridge_client.hpp"

namespace forge::test {

// The main page's tab bar, as a region to look in.
constexpr const char* kMainTabs = "nav[aria-label=\"Hauptbereiche\"]";
// What the sign-in form consists of, as a person finds it (an expression for `wait_until`).
constexpr const char* kSignInForm = "!!field('E-Mail') && !!field('Passwort') && !!control('Anmelden')";

// Where a control is looked for, and how its name must match.
struct Find {
  std::string within;   // CSS selector of the region to look in; empty: the whole page
  bool prefix = false;  // the name only has to start with the given text (a tab with a count badge)
};

class PageDriver {
 public:
  explicit PageDriver(BridgeClient& bridge, std::string window = "main");

  // Runs `body` (the body of an async function, parameters the keys of `args`) in the page with the
  // helpers in scope; its value, or the failure text.
  std::expected<nlohmann::json, std::string> run(const std::string& body,
                                                 const nlohmann::json& args = nlohmann::json::object(),
                                                 std::chrono::milliseconds limit = std::chrono::seconds(30));

  // Waits until the JavaScript expression `test` (helpers and `args` in scope) gives a truthy value
  // and returns that value; fails after `limit`, naming `what`.
  std::expected<nlohmann::json, std::string> wait_until(const std::string& what, const std::string& test,
                                                        const nlohmann::json& args = nlohmann::json::object(),
                                                        std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Waits until `text` is part of the visible text (of the region `within`, else of the page).
  std::expected<void, std::string> wait_for_text(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(30),
                                                 const std::string& within = "");
  // Waits until `text` is no longer part of the visible text.
  std::expected<void, std::string> wait_for_text_gone(const std::string& text,
                                                      std::chrono::milliseconds limit = std::chrono::seconds(30),
                                                      const std::string& within = "");
  // Waits until exactly one enabled control named `name` shows, then clicks it.
  std::expected<void, std::string> click(const std::string& name, const Find& where = {},
                                         std::chrono::milliseconds limit = std::chrono::seconds(30));
  // As click, for a control whose click ends the page (the window's close button): the click
  // comes only after the page has answered.
  std::expected<void, std::string> click_to_close(const std::string& name, std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Types `text` into the field labelled `label` (its whole content is replaced).
  std::expected<void, std::string> type(const std::string& label, const std::string& text,
                                        std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Presses a key (GDK name, e.g. "Return") in the window, as the keyboard would.
  std::expected<void, std::string> press_key(const std::string& key);
  // The visible text of the page, white space collapsed (for failure messages).
  std::string page_text();

  // Lets running transitions, fonts and pending frames finish, then saves the window as
  // `<build>/test-snapshots/<name>.png`; answers the path. The window must be `width` × `height`.
  std::expected<std::filesystem::path, std::string> snapshot(const std::string& name, int width = 1280, int height = 780);

 private:
  BridgeClient& bridge_;
  std::string window_;
};

// The folder the end-to-end tests keep their snapshots in.
std::filesystem::path snapshot_dir();

// The page problems reported so far (script errors, unhandled rejections, policy violations), one
// a line; empty when there were none.
std::string describe_problems(const std::vector<BridgeEvent>& problems);

}  // namespace forge::test

// In a test body: asserts that a driver step (an expected of anything) succeeded, with its failure text.
#define ASSERT_DONE(step)                                         \
  do {                                                            \
    auto&& step_result_ = (step);                                 \
    ASSERT_TRUE(step_result_) << #step << ": " << step_result_.error(); \
  } while (0)
