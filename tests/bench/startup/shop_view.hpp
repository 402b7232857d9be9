// The shop view with a large catalog, in the real webview: how soon after the catalog's answer
// reaches the page the shop view has drawn its first frame with the new cards (and whether they
// fill the visible part), and the frame that holds every card. In the test executable, its page
// driven and watched only through scripts of the test bridge.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench/startup/common.hpp"
#include "bench/startup/shop_switch.hpp"

namespace forge::bench {

struct RenderFigure {
  double total_ms = 0;     // the answer handed to the page to the end of the first frame with its cards
  double parse_ms = 0;     // the answer's JSON text parsed
  double handling_ms = 0;  // parsed to the DOM holding the first cards (store, view, DOM)
  double to_frame_ms = 0;  // to the next animation frame (this WebKit styles and lays out the new cards here)
  double paint_ms = 0;     // that frame's rendering
  double all_ms = 0;       // the answer handed to the page to the end of the frame that holds every card
  size_t first_cards = 0;  // the cards of the first frame
  bool filled = false;     // whether those reach past the bottom of the visible part
  size_t cards = 0;
};

struct RenderOutcome {
  std::vector<RenderFigure> figures;
  std::string skipped;  // why there is no figure, when the harness itself did not fail
  double median(double RenderFigure::* part) const {
    std::vector<double> v;
    for (const auto& f : figures) v.push_back(f.*part);
    return bench::median(v);
  }
};

// One measurement, in a launcher of its own, against the shop with its small catalog and then
// with `games` more. Unexpected only when the harness fails; nullopt with `skipped` set when this
// build cannot be measured.
std::expected<std::optional<RenderFigure>, std::string> measure_render(const std::filesystem::path& root, int games,
                                                                       ShopSwitch& shop, std::string& skipped);

}  // namespace forge::bench
