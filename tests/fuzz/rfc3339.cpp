// RFC 3339 time texts (from the account service, the update manifest and the data files).
#include <ctime>
#include <regex>

#include "common/time.hpp"
#include "fuzz_support.hpp"

using namespace forge;

namespace {

// The grammar, checked without the parser: date, "T"/"t"/blank, time, optional fraction, zone.
const std::regex& grammar() {
  static const std::regex re(R"(^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(\.\d+)?([Zz]|([+-])(\d{2}):(\d{2}))$)");
  return re;
}

int number(const std::ssub_match& m) { return std::stoi(m.str()); }

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 80) return 0;
  const std::string text(fuzz::as_text(data, size));
  const auto parsed = timefmt::parse_rfc3339(text);

  // What the text must be for the parser to take it, and the instant it must give, worked out
  // with the C library's calendar.
  std::optional<timefmt::Nanos> expected;
  std::smatch m;
  if (std::regex_match(text, m, grammar())) {
    const int y = number(m[1]), mo = number(m[2]), d = number(m[3]);
    const int h = number(m[4]), mi = number(m[5]), s = number(m[6]);
    const int oh = m[9].matched ? number(m[10]) : 0, om = m[9].matched ? number(m[11]) : 0;
    const bool valid = mo >= 1 && mo <= 12 && d >= 1 && d <= days_in(y, mo) && h <= 23 && mi <= 59 && s <= 60 &&
                       oh <= 23 && om <= 59;
    if (valid) {
      std::tm tm{};
      tm.tm_year = y - 1900;
      tm.tm_mon = mo - 1;
      tm.tm_mday = d;
      tm.tm_hour = h;
      tm.tm_min = mi;
      tm.tm_sec = s == 60 ? 59 : s;  // a leap second reads as the end of second 59
      const int64_t offset = (m[9].str() == "-" ? -1 : 1) * (oh * 60 + om) * 60;
      const int64_t seconds = static_cast<int64_t>(::timegm(&tm)) - offset;
      int64_t nanos = 0;
      if (s == 60) {
        nanos = 999'999'999;
      } else if (m[7].matched) {
        std::string digits = m[7].str().substr(1, 9);
        digits.resize(9, '0');
        nanos = std::stoll(digits);
      }
      // Instants are 64-bit nanoseconds: about the years 1678 to 2261.
      constexpr int64_t kLimit = INT64_MAX / 1'000'000'000 - 1;
      if (seconds <= kLimit && seconds >= -kLimit)
        expected = timefmt::Nanos{std::chrono::seconds{seconds}} + std::chrono::nanoseconds{nanos};
    }
  }
  fuzz::check(parsed.has_value() == expected.has_value(),
              parsed ? "the parser takes a text that is no RFC 3339 time" : "the parser refuses an RFC 3339 time", text);
  if (!parsed) return 0;
  fuzz::check(*parsed == *expected, "the instant of the text", text);

  // The core's own form: whole seconds, UTC, "Z"; it reads back as the same second.
  const std::string utc = timefmt::format_utc(*parsed);
  fuzz::check(utc.size() == 20 && utc[4] == '-' && utc[10] == 'T' && utc.back() == 'Z', "the UTC form", utc);
  const auto back = timefmt::parse_rfc3339(utc);
  fuzz::check(back && *back == std::chrono::floor<std::chrono::seconds>(*parsed), "the UTC form reads back", utc);
  fuzz::check(timefmt::format_utc(*back) == utc, "the UTC form is a fixed point", utc);
  return 0;
}
