/*
 * Keeps at most one local shop running and restarts it, in a fresh numbered folder under root_,
 * only when the switches differ.
 */
#include "bench/startup/shop_switch.hpp"

#include <fmt/core.h>

namespace forge::bench {

std::expected<void, std::string> ShopSwitch::use(const std::vector<std::string>& switches) {
  if (shop_ && switches_ == switches) return {};
  shop_.reset();
  shop_.emplace(root_ / fmt::format("shop-{}", ++starts_), switches);
  switches_ = switches;
  return shop_->ready();
}

}  // namespace forge::bench
