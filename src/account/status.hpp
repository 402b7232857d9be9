// The account state as the pages see it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace forge::account {

struct AccountStatus {
  bool signedIn = false;
  std::optional<std::string> username;
  std::optional<std::string> memberSince;
  bool online = true;
  uint64_t pending = 0;

  bool operator==(const AccountStatus&) const = default;
};

}  // namespace forge::account
