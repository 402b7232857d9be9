/*
 * Checks the update window's helpers against the fake host. progress_label turns byte counts into
 * a comma-decimal label and an optional fraction, and serialize_update_progress renders that as
 * JSON. Opening, emitting and destroying all act on the one window labelled "update". Its
 * background colour is checked against the design token file in the source tree, so the two must
 * change together.
 */
#include "self_update/window.hpp"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/fake_host.hpp"
#include "support/temp_dir.hpp"

namespace forge::test {
namespace {

using self_update::progress_label;

TEST(UpdateProgress, LabelsAndFractions) {
  struct Case {
    uint64_t downloaded;
    std::optional<uint64_t> total;
    std::string label;
    std::optional<double> fraction;
  };
  // Sizes are in units of 1,000,000 bytes, rounded to one decimal with a comma and a trailing ",0"
  // dropped: 949,999 gives 0.949999, "0,9"; 950,000 gives 0.95, which rounds to 1.0, "1 MB". With
  // a total, the fraction is downloaded/total, 12,345,678/50,000,000 = 0.24691356; it is capped at
  // 1.0 when over and absent for a zero total.
  const std::vector<Case> cases = {
      {0, std::nullopt, "0 MB", std::nullopt},
      {49'999, std::nullopt, "0 MB", std::nullopt},
      {50'000, std::nullopt, "0,1 MB", std::nullopt},
      {150'000, std::nullopt, "0,2 MB", std::nullopt},
      {949'999, std::nullopt, "0,9 MB", std::nullopt},
      {950'000, std::nullopt, "1 MB", std::nullopt},
      {1'234'567, std::nullopt, "1,2 MB", std::nullopt},
      {149'999'999, std::nullopt, "150 MB", std::nullopt},
      {0, 50'000'000, "0 von 50 MB", 0.0},
      {12'345'678, 50'000'000, "12,3 von 50 MB", 0.24691356},
      {60'000'000, 50'000'000, "60 von 50 MB", 1.0},
      {1'234'567, 0, "1,2 von 0 MB", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.downloaded);
    const auto p = progress_label(c.downloaded, c.total);
    EXPECT_EQ(p.label, c.label);
    ASSERT_EQ(p.fraction.has_value(), c.fraction.has_value());
    if (c.fraction) {
      EXPECT_DOUBLE_EQ(*p.fraction, *c.fraction);
    }
  }
}

TEST(UpdateProgress, Payload) {
  EXPECT_EQ(self_update::serialize_update_progress(progress_label(1'234'567, std::nullopt)),
            R"({"fraction":null,"label":"1,2 MB"})");
  EXPECT_EQ(self_update::serialize_update_progress(progress_label(12'345'678, 50'000'000)),
            R"({"fraction":0.24691356,"label":"12,3 von 50 MB"})");
  // A NaN fraction is written as null, the same as an absent one.
  EXPECT_EQ(self_update::serialize_update_progress({std::numeric_limits<double>::quiet_NaN(), "x"}),
            R"({"fraction":null,"label":"x"})");
}

TEST(UpdateWindow, CreatedWithItsSettingsAndDestroyedByLabel) {
  FakeHost host;
  auto app = std::make_shared<platform::App>(host);
  // Destroying before any window exists must issue no window call.
  self_update::destroy_update_window(app);  // none yet: nothing happens
  EXPECT_TRUE(host.window_calls().empty());

  self_update::open_update_window(app);
  ASSERT_EQ(host.created_windows().size(), 1u);
  const platform::WindowConfig w = host.created_windows()[0];
  EXPECT_EQ(w.label, "update");
  EXPECT_EQ(w.page, "update.html");
  EXPECT_EQ(w.title, "Tolvara Forge wird aktualisiert");
  EXPECT_EQ(w.width, 420);
  EXPECT_EQ(w.height, 150);
  EXPECT_FALSE(w.resizable);
  EXPECT_FALSE(w.maximizable);
  EXPECT_FALSE(w.decorations);
  EXPECT_FALSE(w.visible);
  EXPECT_TRUE(w.centered);
  // The update page's ground colour, as the design tokens give it.
  ASSERT_TRUE(w.background);
  const std::string css = read_file(std::filesystem::path(FORGE_SOURCE_DIR) / "ui/pages/src/design/tokens.css");
  const auto token = css.find("--bg-raised: #");
  ASSERT_NE(token, std::string::npos);
  // 14 is the length of "--bg-raised: #", so this takes the six hex digits after the '#'; fmt
  // prints lowercase, so the token must be written in lowercase too.
  const std::string hex = css.substr(token + 14, 6);
  EXPECT_EQ(fmt::format("{:02x}{:02x}{:02x}", w.background->r, w.background->g, w.background->b), hex);
  EXPECT_EQ(w.background->a, 255);

  self_update::emit_update_progress(app, progress_label(50'000, std::nullopt));
  ASSERT_EQ(host.events().size(), 1u);
  EXPECT_EQ(host.events()[0].window, std::optional<std::string>("update"));
  EXPECT_EQ(host.events()[0].event, "update-progress");

  self_update::destroy_update_window(app);
  // Only the Destroy call is recorded; opening the window and emitting to it add nothing to this
  // list.
  ASSERT_EQ(host.window_calls().size(), 1u);
  EXPECT_EQ(host.window_calls()[0].label, "update");
  EXPECT_EQ(host.window_calls()[0].op, platform::WindowOp::Destroy);
  EXPECT_FALSE(host.has_window("update"));
}

TEST(UpdateWindow, CreationFailureIsPrinted) {
  FakeHost host;
  host.fail_window_creation("no display");
  auto app = std::make_shared<platform::App>(host);
  testing::internal::CaptureStderr();
  self_update::open_update_window(app);
  // The host's error text is printed to standard error after an "update window: " prefix, followed
  // by one newline.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "update window: no display\n");
}

}  // namespace
}  // namespace forge::test
