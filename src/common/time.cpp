#include "common/time.hpp"

#include <fmt/core.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace forge::timefmt {

namespace {

using namespace std::chrono;

std::string format_seconds(sys_seconds t) {
  const sys_days day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> tod{t - day};
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), tod.hours().count(),
                     tod.minutes().count(), tod.seconds().count());
}

// A small cursor over the text. A failed read may leave the position anywhere; the parsers give
// up on the first failure.
struct Cursor {
  std::string_view s;
  size_t pos = 0;

  bool at_end() const { return pos >= s.size(); }
  char peek() const { return at_end() ? '\0' : s[pos]; }
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  bool eat(char c) {
    if (peek() != c || at_end()) return false;
    ++pos;
    return true;
  }

  // Exactly `n` decimal digits.
  std::optional<int> digits(size_t n) {
    if (s.size() - pos < n) return std::nullopt;
    int v = 0;
    for (size_t i = 0; i < n; ++i) {
      const char c = s[pos + i];
      if (!is_digit(c)) return std::nullopt;
      v = v * 10 + (c - '0');
    }
    pos += n;
    return v;
  }

  // Between `min` and `max` decimal digits; gives the value and the number of digits read.
  std::optional<std::pair<int, size_t>> digits_between(size_t min, size_t max) {
    size_t n = 0;
    int v = 0;
    while (n < max && pos + n < s.size() && is_digit(s[pos + n])) {
      v = v * 10 + (s[pos + n] - '0');
      ++n;
    }
    if (n < min) return std::nullopt;
    pos += n;
    return std::pair{v, n};
  }
};

std::optional<sys_days> make_date(int y, int m, int d) {
  if (m < 1 || m > 12 || d < 1) return std::nullopt;
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
  if (!ymd.ok()) return std::nullopt;  // day beyond the month's length, leap years included
  return sys_days{ymd};
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// Folding white space: blanks and tabs, and line breaks (CRLF) that are followed by a blank or tab.
// Gives true when at least one blank or tab was skipped.
bool skip_fws(Cursor& c) {
  bool any = false;
  for (;;) {
    const char ch = c.peek();
    if (!c.at_end() && (ch == ' ' || ch == '\t')) {
      ++c.pos;
      any = true;
    } else if (c.s.substr(c.pos, 2) == "\r\n" && c.pos + 2 < c.s.size() &&
               (c.s[c.pos + 2] == ' ' || c.s[c.pos + 2] == '\t')) {
      c.pos += 3;
      any = true;
    } else {
      return any;
    }
  }
}

// A run of ASCII letters.
std::string_view word(Cursor& c) {
  const size_t start = c.pos;
  while (!c.at_end()) {
    const char ch = ascii_lower(c.peek());
    if (ch < 'a' || ch > 'z') break;
    ++c.pos;
  }
  return c.s.substr(start, c.pos - start);
}

constexpr std::array<std::string_view, 7> kDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct NamedZone {
  std::string_view name;
  int minutes;  // east of UTC
};
constexpr std::array<NamedZone, 11> kNamedZones = {{
    {"UT", 0},
    {"UTC", 0},
    {"GMT", 0},
    {"EST", -5 * 60},
    {"EDT", -4 * 60},
    {"CST", -6 * 60},
    {"CDT", -5 * 60},
    {"MST", -7 * 60},
    {"MDT", -6 * 60},
    {"PST", -8 * 60},
    {"PDT", -7 * 60},
}};

}  // namespace

std::string format_utc(Nanos t) { return format_seconds(floor<seconds>(t)); }

std::string format_utc(Seconds t) { return format_seconds(t); }

std::optional<Nanos> parse_rfc3339(std::string_view text) {
  Cursor c{text};
  const auto y = c.digits(4);
  if (!y || !c.eat('-')) return std::nullopt;
  const auto mo = c.digits(2);
  if (!mo || !c.eat('-')) return std::nullopt;
  const auto d = c.digits(2);
  if (!d) return std::nullopt;
  const auto date = make_date(*y, *mo, *d);
  if (!date) return std::nullopt;

  if (!(c.eat('T') || c.eat('t') || c.eat(' '))) return std::nullopt;

  const auto h = c.digits(2);
  if (!h || *h > 23 || !c.eat(':')) return std::nullopt;
  const auto mi = c.digits(2);
  if (!mi || *mi > 59 || !c.eat(':')) return std::nullopt;
  const auto s = c.digits(2);
  if (!s || *s > 60) return std::nullopt;

  // Any number of fraction digits; nanoseconds are kept, further digits are cut off.
  int64_t frac_ns = 0;
  if (c.eat('.')) {
    size_t n = 0;
    while (!c.at_end() && Cursor::is_digit(c.peek())) {
      if (n < 9) frac_ns = frac_ns * 10 + (c.peek() - '0');
      ++n;
      ++c.pos;
    }
    if (n == 0) return std::nullopt;
    for (size_t i = n; i < 9; ++i) frac_ns *= 10;
  }

  int offset_minutes = 0;
  if (c.eat('Z') || c.eat('z')) {
    offset_minutes = 0;
  } else if (c.peek() == '+' || c.peek() == '-') {
    const int sign = c.peek() == '-' ? -1 : 1;
    ++c.pos;
    const auto oh = c.digits(2);
    if (!oh || *oh > 23 || !c.eat(':')) return std::nullopt;
    const auto om = c.digits(2);
    if (!om || *om > 59) return std::nullopt;
    offset_minutes = sign * (*oh * 60 + *om);
  } else {
    return std::nullopt;
  }
  if (!c.at_end()) return std::nullopt;

  // A leap second (second 60) is valid RFC 3339. The system's time scale has no room for it, so
  // it reads as the last instant of second 59: it still orders after every earlier time of that
  // minute, and a time derived from it by truncation stays in the same minute (and day).
  int sec = *s;
  if (sec == 60) {
    sec = 59;
    frac_ns = 999'999'999;
  }

  // Instants are kept in 64-bit nanoseconds (about the years 1678 to 2261). A text outside that
  // range reads as not parsable rather than as a wrapped, wrong instant.
  const auto utc_seconds = std::chrono::sys_seconds{*date} + hours{*h} + minutes{*mi} + seconds{sec} -
                           minutes{offset_minutes};
  constexpr auto kLimit = std::chrono::duration_cast<seconds>(nanoseconds::max()) - seconds{1};
  if (utc_seconds.time_since_epoch() > kLimit || utc_seconds.time_since_epoch() < -kLimit) return std::nullopt;
  return Nanos{utc_seconds} + nanoseconds{frac_ns};
}

std::optional<Seconds> parse_rfc2822(std::string_view text) {
  Cursor c{text};
  skip_fws(c);

  // Optional day of the week, followed by a comma.
  std::optional<int> weekday;
  {
    const size_t start = c.pos;
    const std::string_view name = word(c);
    if (!name.empty()) {
      for (size_t i = 0; i < kDayNames.size(); ++i) {
        if (iequals(name, kDayNames[i])) weekday = static_cast<int>(i);
      }
      if (!weekday) return std::nullopt;
      skip_fws(c);
      if (!c.eat(',')) return std::nullopt;
      skip_fws(c);
    } else {
      c.pos = start;
    }
  }

  const auto day_digits = c.digits_between(1, 2);
  if (!day_digits) return std::nullopt;
  if (!skip_fws(c)) return std::nullopt;

  int month_number = 0;
  {
    const std::string_view name = word(c);
    for (size_t i = 0; i < kMonthNames.size(); ++i) {
      if (iequals(name, kMonthNames[i])) month_number = static_cast<int>(i) + 1;
    }
    if (month_number == 0) return std::nullopt;
  }
  if (!skip_fws(c)) return std::nullopt;

  // Four digits; the obsolete two- and three-digit years count from 1900, and two-digit years
  // below 50 from 2000.
  const auto year_digits = c.digits_between(2, 4);
  if (!year_digits) return std::nullopt;
  int y = year_digits->first;
  if (year_digits->second == 2) {
    y += y < 50 ? 2000 : 1900;
  } else if (year_digits->second == 3) {
    y += 1900;
  }
  if (!c.at_end() && Cursor::is_digit(c.peek())) return std::nullopt;
  if (!skip_fws(c)) return std::nullopt;

  const auto h = c.digits(2);
  if (!h || *h > 23 || !c.eat(':')) return std::nullopt;
  const auto mi = c.digits(2);
  if (!mi || *mi > 59) return std::nullopt;
  int sec = 0;
  if (c.eat(':')) {
    const auto s = c.digits(2);
    if (!s || *s > 60) return std::nullopt;
    // A leap second reads as second 59 of the same minute (the time scale has no second 60).
    sec = *s == 60 ? 59 : *s;
  }
  if (!skip_fws(c)) return std::nullopt;

  int offset_minutes = 0;
  if (c.peek() == '+' || c.peek() == '-') {
    const int sign = c.peek() == '-' ? -1 : 1;
    ++c.pos;
    const auto oh = c.digits(2);
    const auto om = oh ? c.digits(2) : std::nullopt;
    if (!oh || !om || *om > 59) return std::nullopt;
    offset_minutes = sign * (*oh * 60 + *om);  // "-0000" (local time unknown) is UTC as well
  } else {
    const std::string_view name = word(c);
    bool found = false;
    for (const auto& zone : kNamedZones) {
      if (iequals(name, zone.name)) {
        offset_minutes = zone.minutes;
        found = true;
      }
    }
    if (!found) return std::nullopt;
  }
  skip_fws(c);
  if (!c.at_end()) return std::nullopt;

  const auto date = make_date(y, month_number, day_digits->first);
  if (!date) return std::nullopt;
  // A day of the week must be the one the date falls on.
  if (weekday && static_cast<int>(std::chrono::weekday{*date}.c_encoding()) != *weekday) {
    return std::nullopt;
  }

  const Seconds local = Seconds{*date} + hours{*h} + minutes{*mi} + seconds{sec};
  return local - minutes{offset_minutes};
}

}  // namespace forge::timefmt

namespace forge {

namespace {
const Clock kSystemClock{};
std::atomic<const Clock*> g_clock{nullptr};
}  // namespace

const Clock& clock() {
  const Clock* c = g_clock.load(std::memory_order_acquire);
  return c ? *c : kSystemClock;
}

void set_clock_for_tests(const Clock* c) { g_clock.store(c, std::memory_order_release); }

std::string now_utc_text() {
  const auto now = std::chrono::floor<std::chrono::nanoseconds>(clock().now_utc());
  return timefmt::format_utc(timefmt::Nanos{now});
}

}  // namespace forge
