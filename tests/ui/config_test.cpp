/*
 * Checks the launcher's fixed configuration: the context the UI host is built from, the window
 * icon's bytes, the updater settings and the per-window permission rules. build_context supplies
 * identity, the single main window, a page server and an allow_builtin hook, which must agree with
 * the separate allow_builtin and permission_table. The permission tests check the same grant set
 * from both sides: by asking allow_builtin key by key, and by counting the table's entries and
 * their windows.
 */
#include <gtest/gtest.h>

#include <string>

#include "forge/build_settings.hpp"
#include "platform/builtins.hpp"
#include "ui/config/context.hpp"
#include "ui/config/permissions.hpp"
#include "ui/config/updater_settings.hpp"

namespace {

using forge::ui::allow_builtin;

// The user agent is checked against config.version rather than a literal, so the two must change
// together.
TEST(Context, IdentityAndMainWindow) {
  const auto config = forge::ui::build_context();
  EXPECT_EQ(config.identifier, "de.tolvaraforge.app");
  EXPECT_EQ(config.product_name, "Tolvara Forge");
  EXPECT_EQ(config.version, "0.2.0");
  EXPECT_EQ(std::string(forge::build::user_agent), "TolvaraForgeLauncher/" + config.version);

  ASSERT_EQ(config.windows.size(), 1u);
  const auto& main = config.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.page, "index.html");
  EXPECT_EQ(main.title, "Tolvara Forge");
  EXPECT_EQ(main.width, 1280);
  EXPECT_EQ(main.height, 780);
  ASSERT_TRUE(main.min_size);
  EXPECT_EQ(*main.min_size, (std::pair{980.0, 620.0}));
  EXPECT_TRUE(main.resizable);
  EXPECT_TRUE(main.maximizable);
  EXPECT_FALSE(main.decorations);
  EXPECT_FALSE(main.visible);
  EXPECT_TRUE(main.centered);
  ASSERT_TRUE(main.background);
  EXPECT_EQ(main.background->r, 9);
  EXPECT_EQ(main.background->g, 9);
  EXPECT_EQ(main.background->b, 11);
  EXPECT_EQ(main.background->a, 255);

  ASSERT_TRUE(config.serve);
  // serve maps a request path to a page; "/" must give HTML whose title matches the product name.
  auto page = config.serve("/");
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("<title>Tolvara Forge</title>"), std::string::npos);
  ASSERT_TRUE(config.allow_builtin);
  // This ties the context's hook to the permission rules: main, from the app origin, may show its
  // hidden, undecorated window.
  EXPECT_TRUE(config.allow_builtin("window:show", "main", true));
}

TEST(Context, WindowIconIsASquarePng) {
  const auto config = forge::ui::build_context();
  ASSERT_TRUE(config.icon_png);
  const std::string& png = *config.icon_png;
  // At least 24 bytes are needed because be32(20) reads bytes 20 through 23.
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  // Each char is cast to unsigned char before widening, so bytes above 0x7F do not sign-extend
  // into the high bits of the big-endian result.
  auto be32 = [&](size_t at) {
    return (static_cast<uint32_t>(static_cast<unsigned char>(png[at])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(png[at + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(png[at + 2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(png[at + 3]));
  };
  // In a PNG the first chunk follows the 8-byte signature and a 4-byte length, so its type sits at
  // 12, width at 16 and height at 20; equal values of 256 make the icon square.
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  EXPECT_EQ(be32(16), 256u);
  EXPECT_EQ(be32(20), 256u);
}

TEST(Updater, Settings) {
  const auto settings = forge::ui::updater_settings();
  ASSERT_EQ(settings.endpoints.size(), 1u);
  EXPECT_EQ(settings.endpoints[0], forge::build::update_endpoint);
  // rfind from position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(settings.endpoints[0].rfind("https://", 0), 0u);
  const std::string path = "/launcher/latest.json";
  EXPECT_EQ(settings.endpoints[0].substr(settings.endpoints[0].size() - path.size()), path);
  EXPECT_EQ(settings.pubkey, forge::build::update_pubkey);
  EXPECT_TRUE(settings.require_signed_version);
  EXPECT_EQ(settings.install_mode, "passive");
}

TEST(Permissions, GrantsPerWindow) {
  const char* main_keys[] = {"event:listen",         "event:unlisten",
                             "window:show",          "window:set_focus",
                             "window:minimize",      "window:toggle_maximize",
                             "window:close",         "window:is_maximized",
                             "window:start_dragging", "window:internal_toggle_maximize"};
  const char* update_keys[] = {"event:listen", "event:unlisten", "window:show", "window:set_focus"};
  for (const char* key : main_keys) EXPECT_TRUE(allow_builtin(key, "main", true)) << key;
  for (const char* key : update_keys) EXPECT_TRUE(allow_builtin(key, "update", true)) << key;
  // The update window gets only its four keys; each main-only key here must be refused for it.
  for (const char* key : {"window:minimize", "window:close", "window:toggle_maximize", "window:is_maximized",
                          "window:start_dragging", "window:internal_toggle_maximize"})
    EXPECT_FALSE(allow_builtin(key, "update", true)) << key;
  // Never granted: size, visibility and decorations beyond the list, and the opener and updater.
  for (const char* window : {"main", "update"})
    for (const char* key : {"window:hide", "window:set_size", "window:set_title", "window:destroy", "window:create",
                            "window:set_decorations", "opener:open_url", "opener:default", "updater:check",
                            "updater:download_and_install", "event:emit", "window", "", "WINDOW:SHOW"})
      EXPECT_FALSE(allow_builtin(key, window, true)) << window << " " << key;
  // Labels match whole; pages not served from the app origin get nothing.
  EXPECT_FALSE(allow_builtin("window:show", "Main", true));
  EXPECT_FALSE(allow_builtin("window:show", "mai", true));
  EXPECT_FALSE(allow_builtin("window:show", "other", true));
  for (const char* key : main_keys) EXPECT_FALSE(allow_builtin(key, "main", false)) << key;
  for (const char* key : update_keys) EXPECT_FALSE(allow_builtin(key, "update", false)) << key;
}

TEST(Permissions, TableNamesOnlyWhatTheHostOffers) {
  const auto& table = forge::ui::permission_table();
  // Ten entries match the ten main_keys.
  EXPECT_EQ(table.size(), 10u);
  size_t two_grants = 0;
  for (const auto& [key, windows] : table) {
    // builtin_from_key must resolve each granted key, so an entry naming something the host lacks
    // fails here.
    EXPECT_TRUE(forge::platform::builtin_from_key(key)) << key << " is granted but the host does not offer it";
    if (windows.size() == 2) ++two_grants;
  }
  // The four two-window entries are the update_keys, each of which is also granted to main.
  EXPECT_EQ(two_grants, 4u);
}

}  // namespace
