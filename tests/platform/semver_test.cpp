/*
 * Tests the semantic version parser and the precedence comparison. compare_precedence returns a
 * negative, zero or positive result, as the sign checks below rely on.
 */
#include "platform/semver.hpp"

#include <gtest/gtest.h>

namespace forge::test {
namespace {

using platform::compare_precedence;
using platform::parse_semver;

TEST(SemVer, ParsesOnlyStrictVersions) {
  for (const char* ok : {"0.2.0", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-0.3.7", "1.0.0-x.7.z.92", "1.0.0+20130313144700",
                         "1.0.0-beta+exp.sha.5114f85", "1.0.0-x-y-z.--", "18446744073709551615.0.0"}) {
    EXPECT_TRUE(parse_semver(ok).has_value()) << ok;
  }
  // Refused: leading zeros in version numbers and numeric pre-release ids, empty ids, blanks,
  // non-ASCII, doubled build markers, and a major of 2^64, one above the accepted maximum.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "v1.2.3", " 1.2.3", "1.2.3 ", "1.2.3-",
                          "1.2.3-01", "1.2.3-a..b", "1.2.3+", "1.2.3+a+b", "1.2.3-ä", "-1.2.3",
                          "18446744073709551616.0.0", "1.2.x"}) {
    EXPECT_FALSE(parse_semver(bad).has_value()) << bad;
  }
  EXPECT_EQ(parse_semver("1.2").error(), "invalid semantic version: \"1.2\"");
}

TEST(SemVer, PrecedenceOrder) {
  // Each entry ranks strictly below the next (the example chain of the semantic version rules).
  const std::vector<std::string> order = {"0.2.0",       "0.2.1",        "0.3.0-0",     "0.3.0-2",
                                          "0.3.0-10",    "0.3.0-alpha",  "0.3.0-alpha.1", "0.3.0-alpha.beta",
                                          "0.3.0-beta",  "0.3.0-beta.2", "0.3.0-beta.11", "0.3.0-rc.1",
                                          "0.3.0",       "0.10.0",       "1.0.0",         "10.0.0"};
  // Every pair is compared in both orders. Numeric ids compare as numbers (2 below 10), numeric
  // ids rank below alphanumeric ones, and a pre-release ranks below its release.
  for (size_t i = 0; i < order.size(); ++i) {
    for (size_t j = 0; j < order.size(); ++j) {
      const int c = compare_precedence(*parse_semver(order[i]), *parse_semver(order[j]));
      EXPECT_EQ(c < 0, i < j) << order[i] << " vs " << order[j];
      EXPECT_EQ(c == 0, i == j) << order[i] << " vs " << order[j];
    }
  }
  // Build metadata is ignored for precedence.
  EXPECT_EQ(compare_precedence(*parse_semver("0.3.0+build.1"), *parse_semver("0.3.0+other")), 0);
}

}  // namespace
}  // namespace forge::test
