// The local shop of the benchmark on the build's fixed port, restarted whenever a part asks for
// other switches (a slow code host, a large catalog); each start gets a folder of its own.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/local_shop.hpp"

namespace forge::bench {

class ShopSwitch {
 public:
  explicit ShopSwitch(std::filesystem::path root) : root_(std::move(root)) {}
  // Runs the shop with `switches`, restarting it when it runs with others.
  std::expected<void, std::string> use(const std::vector<std::string>& switches);
  void stop() { shop_.reset(); }

 private:
  std::filesystem::path root_;
  int starts_ = 0;
  std::vector<std::string> switches_;
  std::optional<test::LocalShop> shop_;
};

}  // namespace forge::bench
