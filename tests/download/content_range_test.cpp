// The Content-Range value of a partial answer.
#include "download/content_range.hpp"

#include <gtest/gtest.h>

namespace forge::download {
namespace {

// content_range_start gives the first byte of a complete bytes range: the start must not exceed
// the end, and the end must lie below the total, or the total may be *. Surrounding blanks and the
// case of the unit are ignored. Open or unsatisfied forms, trailing text and numbers past 64 bits
// give nullopt.
TEST(ContentRange, OnlyWholeByteRanges) {
  const std::pair<std::string, std::optional<uint64_t>> cases[] = {
      {"bytes 1000-1499/1500", 1000},
      {"bytes 0-0/*", 0},
      {" \tBYTES\t7-9/10 ", 7},
      {"bytes 18446744073709551614-18446744073709551614/18446744073709551615", 18446744073709551614u},
      {"bytes 5-", std::nullopt},
      {"bytes 5-x", std::nullopt},
      {"bytes 5-9", std::nullopt},
      {"bytes 5-9/", std::nullopt},
      {"bytes 9-3/10", std::nullopt},
      {"bytes 0-9/9", std::nullopt},
      {"bytes 0-9/10 x", std::nullopt},
      {"bytes */1500", std::nullopt},
      {"bytes=0-9/10", std::nullopt},
      {"bytes 18446744073709551616-18446744073709551617/*", std::nullopt},
      {"items 0-9/10", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [value, first] : cases) EXPECT_EQ(content_range_start(value), first) << value;
}

}  // namespace
}  // namespace forge::download
