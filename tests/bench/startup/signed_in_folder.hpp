// The data folder a second start finds: the demo account signed in, the catalog in the cache and
// one game installed. Made once through the test executable's bridge, with the commands the
// pages call; every start gets a copy of its own and a fresh sign-in in the keyring (the shop
// takes each refresh token once, so the token of an earlier start would be spent).
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace forge::bench {

class SignedInFolder {
 public:
  // Needs the local shop (with a quick code host) and the session's keyring.
  static std::expected<SignedInFolder, std::string> make(const std::filesystem::path& root);

  // A copy under `root` for one start; answers the start's environment.
  std::expected<std::vector<std::string>, std::string> copy_for_start(const std::filesystem::path& root) const;

 private:
  explicit SignedInFolder(std::filesystem::path share) : share_(std::move(share)) {}
  std::filesystem::path share_;  // the XDG data folder that holds the launcher's data folder
};

}  // namespace forge::bench
