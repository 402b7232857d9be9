// The Content-Range value of a partial answer, which says where a resumed download continues.
#include <regex>

#include "download/content_range.hpp"
#include "fuzz_support.hpp"

using namespace forge;

namespace {

// "bytes FIRST-LAST/LENGTH" (LENGTH may be "*"), the unit in any letter case, blanks and tabs
// around the value; a range that ends before it starts, or at or beyond the length, is none.
std::optional<uint64_t> expected_start(const std::string& value) {
  static const std::regex re(R"(^[ \t]*[bB][yY][tT][eE][sS][ \t]+(\d+)-(\d+)/(\d+|\*)[ \t]*$)");
  std::smatch m;
  if (!std::regex_match(value, m, re)) return std::nullopt;
  const auto number = [](const std::string& digits) -> std::optional<uint64_t> {
    uint64_t v = 0;
    for (char c : digits) {
      const uint64_t d = static_cast<uint64_t>(c - '0');
      if (v > (UINT64_MAX - d) / 10) return std::nullopt;
      v = v * 10 + d;
    }
    return v;
  };
  const auto first = number(m[1]), last = number(m[2]);
  if (!first || !last || *last < *first) return std::nullopt;
  if (m[3] != "*") {
    const auto length = number(m[3]);
    if (!length || *length <= *last) return std::nullopt;
  }
  return first;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 200) return 0;
  const std::string value(fuzz::as_text(data, size));
  const auto start = download::content_range_start(value);
  const auto expected = expected_start(value);
  fuzz::check(start.has_value() == expected.has_value(),
              start ? "a value that is no byte range is taken" : "a byte range is refused", value);
  if (start) fuzz::check(*start == *expected, "the range's first byte", value);
  return 0;
}
