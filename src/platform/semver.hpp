// Semantic versions (2.0.0): parsing and precedence, as the self-updater compares them.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace forge::platform {

struct SemVer {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::vector<std::string> pre;  // pre-release identifiers; empty for a release
  std::string build;             // build metadata; never takes part in precedence
};

// "MAJOR.MINOR.PATCH[-PRE][+BUILD]" exactly: numbers without leading zeros, identifiers of
// ASCII letters, digits and "-", none empty, numeric pre-release identifiers without leading zeros.
std::expected<SemVer, std::string> parse_semver(std::string_view text);

// Precedence: negative when a < b, 0 when equal, positive when a > b. A pre-release ranks below
// its release; pre-release identifiers compare field by field (numeric ones as numbers and below
// alphanumeric ones, those in ASCII order), and a shorter list that is a prefix ranks lower.
int compare_precedence(const SemVer& a, const SemVer& b);

}  // namespace forge::platform
