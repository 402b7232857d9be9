/*
 * Reads the first byte position from a Content-Range value. Small helpers consume from the front
 * of a string_view, and each check gives none on the first mismatch. Only an empty remainder after
 * the trailing blanks yields the first position.
 */
#include "download/content_range.hpp"

#include <cctype>

namespace forge::download {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

void skip_blanks(std::string_view& v) {
  while (!v.empty() && is_blank(v.front())) v.remove_prefix(1);
}

bool take(std::string_view& v, char c) {
  if (v.empty() || v.front() != c) return false;
  v.remove_prefix(1);
  return true;
}

// The decimal digits at the front of `v`, taken off it; none without a digit or beyond 64 bits.
std::optional<uint64_t> take_number(std::string_view& v) {
  uint64_t value = 0;
  size_t n = 0;
  for (; n < v.size() && v[n] >= '0' && v[n] <= '9'; ++n) {
    const auto digit = static_cast<uint64_t>(v[n] - '0');
    // Stops before value * 10 + digit would pass UINT64_MAX; leading zeros are accepted.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (n == 0) return std::nullopt;
  v.remove_prefix(n);
  return value;
}

}  // namespace

std::optional<uint64_t> content_range_start(std::string_view value) {
  std::string_view v = value;
  skip_blanks(v);
  constexpr std::string_view kUnit = "bytes";
  if (v.size() < kUnit.size()) return std::nullopt;
  for (size_t i = 0; i < kUnit.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(v[i])) != kUnit[i]) return std::nullopt;
  v.remove_prefix(kUnit.size());
  // At least one blank or tab must separate the unit from the range.
  if (v.empty() || !is_blank(v.front())) return std::nullopt;
  skip_blanks(v);

  const auto first = take_number(v);
  if (!first || !take(v, '-')) return std::nullopt;
  const auto last = take_number(v);
  if (!last || *last < *first || !take(v, '/')) return std::nullopt;
  if (!take(v, '*')) {
    const auto length = take_number(v);
    // Example: bytes 0-99/100 gives 0, while bytes 0-99/99 and bytes 5-4/10 give none.
    if (!length || *length <= *last) return std::nullopt;
  }
  skip_blanks(v);
  if (!v.empty()) return std::nullopt;
  return first;
}

}  // namespace forge::download
