// The record of one installed game, as kept in installs.json and answered to the pages.
#pragma once

#include <string>

#include "common/json.hpp"

namespace forge::install {

struct Installation {
  std::string gameId;
  std::string version;
  std::string installedAt;
  std::string packFile;
  std::string runtime;
  bool operator==(const Installation&) const = default;
};

}  // namespace forge::install

namespace forge::json {

template <>
struct Record<install::Installation> {
  using I = install::Installation;
  static constexpr std::string_view name = "Installation";
  static constexpr auto fields =
      std::make_tuple(field("gameId", &I::gameId), field("version", &I::version), field("installedAt", &I::installedAt),
                      field("packFile", &I::packFile), field("runtime", &I::runtime));
};

}  // namespace forge::json
