/*
 * Parses semantic version text into SemVer and orders two versions by precedence. parse_semver
 * splits off the build metadata at the first "+", then the pre-release at the first "-", and
 * requires exactly three numeric core fields. compare_precedence compares the core numbers, then
 * the pre-release lists identifier by identifier through compare_identifier; the build is never
 * looked at.
 */
#include "platform/semver.hpp"

#include <fmt/core.h>

#include <algorithm>

namespace forge::platform {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), is_digit); }

// A numeric field: digits only, no leading zero, fits 64 bits.
bool parse_number(std::string_view s, uint64_t& out) {
  // "0" is allowed but "01" and "" are not.
  if (s.empty() || !all_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  uint64_t v = 0;
  for (char c : s) {
    const uint64_t d = static_cast<uint64_t>(c - '0');
    // v*10 + d fits exactly when v <= (MAX - d) / 10. For "18446744073709551616", the last step
    // has v = 1844674407370955161 and d = 6, against a limit of 1844674407370955160, so it is
    // rejected; d = 5 passes and gives UINT64_MAX.
    if (v > (UINT64_MAX - d) / 10) return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

// Always returns at least one part. "" gives [""] and "a..b" gives ["a","","b"]; the callers
// reject the empty parts.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

// numeric_rule forbids leading zeros in all-digit identifiers, so pre-release "01" fails while
// build metadata "01" passes.
bool valid_identifiers(std::string_view s, bool numeric_rule) {
  for (std::string_view id : split_dots(s)) {
    if (id.empty() || !std::all_of(id.begin(), id.end(), is_ident_char)) return false;
    if (numeric_rule && all_digits(id) && id.size() > 1 && id[0] == '0') return false;
  }
  return true;
}

// The equal-length string comparison equals numeric order only because parsing forbids leading
// zeros. "10" beats "9" on length, and "12" beats "11" by characters.
int compare_identifier(const std::string& a, const std::string& b) {
  const bool an = all_digits(a), bn = all_digits(b);
  if (an && bn) {
    // Both without leading zeros: the longer one is the larger number.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  // A numeric identifier always ranks below an alphanumeric one, so "9" < "a".
  if (an != bn) return an ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compare_number(uint64_t a, uint64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
  const auto invalid = [&] { return std::unexpected(fmt::format("invalid semantic version: \"{}\"", text)); };
  SemVer v;
  std::string_view rest = text;
  // "+" is split off first because build metadata may contain "-". For "1.2.3-x-y.7+b.01" the
  // build is "b.01", then the pre-release is ["x-y","7"] and the core is 1.2.3.
  if (const size_t plus = rest.find('+'); plus != std::string_view::npos) {
    const std::string_view build = rest.substr(plus + 1);
    if (!valid_identifiers(build, false)) return invalid();
    v.build = std::string(build);
    rest = rest.substr(0, plus);
  }
  if (const size_t dash = rest.find('-'); dash != std::string_view::npos) {
    const std::string_view pre = rest.substr(dash + 1);
    if (!valid_identifiers(pre, true)) return invalid();
    for (std::string_view id : split_dots(pre)) v.pre.emplace_back(id);
    rest = rest.substr(0, dash);
  }
  const auto core = split_dots(rest);
  if (core.size() != 3 || !parse_number(core[0], v.major) || !parse_number(core[1], v.minor) ||
      !parse_number(core[2], v.patch))
    return invalid();
  return v;
}

int compare_precedence(const SemVer& a, const SemVer& b) {
  if (int c = compare_number(a.major, b.major)) return c;
  if (int c = compare_number(a.minor, b.minor)) return c;
  if (int c = compare_number(a.patch, b.patch)) return c;
  // A release outranks any pre-release of the same core, so 1.0.0 > 1.0.0-alpha.
  if (a.pre.empty() || b.pre.empty()) {
    if (a.pre.empty() && b.pre.empty()) return 0;
    return a.pre.empty() ? 1 : -1;
  }
  const size_t n = std::min(a.pre.size(), b.pre.size());
  for (size_t i = 0; i < n; ++i)
    if (int c = compare_identifier(a.pre[i], b.pre[i])) return c;
  // All shared identifiers are equal here, so the longer list ranks higher: alpha < alpha.1.
  return compare_number(a.pre.size(), b.pre.size());
}

}  // namespace forge::platform
