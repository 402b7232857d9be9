/*
 * Checks the UTC time helpers: format_utc turns an instant into second-precision RFC 3339 text
 * ending in Z, parse_rfc3339 and parse_rfc2822 turn text into an instant or nullopt, and
 * now_utc_text reads whichever clock is installed. The utc helper builds each expected instant
 * from calendar fields, so every table row states its answer directly in UTC. utc_s floors that
 * instant to whole seconds to match the Seconds rows of the RFC 2822 table. The clock test
 * installs a fixed clock and sets it back to nullptr before the real clock is read again.
 */
#include "common/time.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace std::chrono;
using forge::timefmt::Nanos;
using forge::timefmt::Seconds;

// Adds hours, minutes, seconds and nanoseconds to midnight of the given day, so fields simply
// carry over; the ns argument gives sub-second parts, e.g. 999'999'999 for the last nanosecond of
// a second.
Nanos utc(int y, unsigned m, unsigned d, int h, int mi, int s, int64_t ns = 0) {
  return Nanos{sys_days{year{y} / month{m} / day{d}}} + hours{h} + minutes{mi} + seconds{s} + nanoseconds{ns};
}

// Second-precision input is printed with no fraction, each field zero-padded to its fixed width.
TEST(FormatUtc, WholeSecondsWithZ) {
  EXPECT_EQ(forge::timefmt::format_utc(utc(2024, 5, 1, 9, 5, 7)), "2024-05-01T09:05:07Z");
  EXPECT_EQ(forge::timefmt::format_utc(Seconds{seconds{0}}), "1970-01-01T00:00:00Z");
  EXPECT_EQ(forge::timefmt::format_utc(floor<seconds>(utc(2000, 2, 29, 23, 59, 59))), "2000-02-29T23:59:59Z");
}

TEST(FormatUtc, FractionIsCutTowardsThePast) {
  // Never rounded up, also not just before midnight or a new year.
  EXPECT_EQ(forge::timefmt::format_utc(utc(2023, 12, 31, 23, 59, 59, 999'999'999)), "2023-12-31T23:59:59Z");
  // Before 1970 the cut still goes to the earlier second, not towards zero.
  EXPECT_EQ(forge::timefmt::format_utc(Nanos{nanoseconds{-1}}), "1969-12-31T23:59:59Z");
  // Minus 1.5 s floors to minus 2 s, two seconds before the epoch, where truncating towards zero
  // would give only one second before it.
  EXPECT_EQ(forge::timefmt::format_utc(Nanos{milliseconds{-1500}}), "1969-12-31T23:59:58Z");
}

// One row of the RFC 3339 table: the input text and the instant it must parse to, or nullopt when
// it must be rejected.
struct Rfc3339Case {
  const char* text;
  std::optional<Nanos> expected;
};

TEST(ParseRfc3339, Table) {
  // An offset is subtracted to reach UTC: 10:00+02:00 becomes 08:00Z and 10:00-05:30 becomes
  // 15:30Z, and 00:30+01:00 falls back into the previous day.
  const Rfc3339Case cases[] = {
      {"2024-05-01T10:00:00Z", utc(2024, 5, 1, 10, 0, 0)},
      {"2024-05-01t10:00:00z", utc(2024, 5, 1, 10, 0, 0)},
      {"2024-05-01 10:00:00Z", utc(2024, 5, 1, 10, 0, 0)},
      {"2024-05-01T10:00:00+02:00", utc(2024, 5, 1, 8, 0, 0)},
      {"2024-05-01T10:00:00-05:30", utc(2024, 5, 1, 15, 30, 0)},
      {"2024-05-01T00:30:00+01:00", utc(2024, 4, 30, 23, 30, 0)},
      {"2024-05-01T10:00:00-00:00", utc(2024, 5, 1, 10, 0, 0)},
      {"2023-05-01T10:00:00.900+02:00", utc(2023, 5, 1, 8, 0, 0, 900'000'000)},
      {"2024-05-01T10:00:00.5Z", utc(2024, 5, 1, 10, 0, 0, 500'000'000)},
      {"2024-05-01T10:00:00.123456789Z", utc(2024, 5, 1, 10, 0, 0, 123'456'789)},
      // Digits past nanoseconds are cut, not rounded.
      {"2024-05-01T10:00:00.1234567899999Z", utc(2024, 5, 1, 10, 0, 0, 123'456'789)},
      {"2024-02-29T00:00:00Z", utc(2024, 2, 29, 0, 0, 0)},
      {"2000-02-29T00:00:00Z", utc(2000, 2, 29, 0, 0, 0)},
      {"1969-07-20T20:17:40Z", utc(1969, 7, 20, 20, 17, 40)},
      {"2024-01-31T23:59:59Z", utc(2024, 1, 31, 23, 59, 59)},
      // A leap second reads as the last instant of second 59.
      {"2016-12-31T23:59:60Z", utc(2016, 12, 31, 23, 59, 59, 999'999'999)},
      // Invalid dates and times.
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"1900-02-29T00:00:00Z", std::nullopt},
      {"2024-04-31T00:00:00Z", std::nullopt},
      {"2024-13-01T00:00:00Z", std::nullopt},
      {"2024-00-01T00:00:00Z", std::nullopt},
      {"2024-05-00T00:00:00Z", std::nullopt},
      {"2024-05-01T24:00:00Z", std::nullopt},
      {"2024-05-01T10:60:00Z", std::nullopt},
      {"2024-05-01T10:00:61Z", std::nullopt},
      {"2024-05-01T10:00:00+24:00", std::nullopt},
      {"2024-05-01T10:00:00+02:60", std::nullopt},
      // Offset missing or malformed.
      {"2024-05-01T10:00:00", std::nullopt},
      {"2024-05-01T10:00:00+0200", std::nullopt},
      {"2024-05-01T10:00:00+02", std::nullopt},
      {"2024-05-01T10:00:00 Z", std::nullopt},
      {"2024-05-01T10:00:00UTC", std::nullopt},
      // Trailing or leading text.
      {"2024-05-01T10:00:00Zx", std::nullopt},
      {"2024-05-01T10:00:00Z ", std::nullopt},
      {" 2024-05-01T10:00:00Z", std::nullopt},
      {"2024-05-01T10:00:00+02:00:00", std::nullopt},
      // Shape.
      {"2024-05-01", std::nullopt},
      {"2024-05-01T10:00Z", std::nullopt},
      {"2024-5-01T10:00:00Z", std::nullopt},
      {"24-05-01T10:00:00Z", std::nullopt},
      {"2024-05-01_10:00:00Z", std::nullopt},
      {"2024-05-01  10:00:00Z", std::nullopt},
      {"2024-05-01T10:00:00.Z", std::nullopt},
      {"2024-05-01T1a:00:00Z", std::nullopt},
      {"", std::nullopt},
      // Outside what 64-bit nanoseconds hold: not parsable, never a wrapped instant.
      {"2200-01-01T00:00:00Z", utc(2200, 1, 1, 0, 0, 0)},
      {"0001-01-01T00:00:00Z", std::nullopt},
      {"2999-01-01T00:00:00Z", std::nullopt},
      {"9999-12-31T23:59:59Z", std::nullopt},
  };
  // EXPECT_EQ on optionals compares presence as well as value, so a row expecting nullopt fails if
  // any instant comes back; streaming the text names the failing row.
  for (const auto& c : cases) {
    EXPECT_EQ(forge::timefmt::parse_rfc3339(c.text), c.expected) << c.text;
  }
}

// Compares only after parsing: 10:00+02:00 is 08:00Z, an hour before 09:00Z, even though its
// wall-clock hour is later.
TEST(ParseRfc3339, OffsetsAreAppliedBeforeComparing) {
  const auto a = forge::timefmt::parse_rfc3339("2024-05-01T10:00:00+02:00");
  const auto b = forge::timefmt::parse_rfc3339("2024-05-01T09:00:00Z");
  // Both must parse before they are dereferenced; ASSERT stops the test instead of reading an
  // empty optional.
  ASSERT_TRUE(a && b);
  EXPECT_LT(*a, *b);
}

TEST(ParseRfc3339, NormalisedFormDropsFraction) {
  // The .750 fraction and the +02:00 offset are both resolved on parsing; formatting then floors
  // to the second, giving 08:00:00Z.
  const auto t = forge::timefmt::parse_rfc3339("2024-05-01T10:00:00.750+02:00");
  ASSERT_TRUE(t);
  EXPECT_EQ(forge::timefmt::format_utc(*t), "2024-05-01T08:00:00Z");
  // A leap second parses to second 59 plus 999,999,999 ns, so it formats back as second 59, not as
  // the following minute.
  const auto leap = forge::timefmt::parse_rfc3339("2016-12-31T23:59:60Z");
  ASSERT_TRUE(leap);
  EXPECT_EQ(forge::timefmt::format_utc(*leap), "2016-12-31T23:59:59Z");
}

// An RFC 2822 row; the expected value is in whole seconds because this format carries no fraction.
struct Rfc2822Case {
  const char* text;
  std::optional<Seconds> expected;
};

// Floors the nanosecond instant so it matches the optional<Seconds> of each row.
Seconds utc_s(int y, unsigned m, unsigned d, int h, int mi, int s) { return floor<seconds>(utc(y, m, d, h, mi, s)); }

TEST(ParseRfc2822, Table) {
  // Zone names resolve to fixed offsets: 03:49 EST and 04:49 EDT both reach 08:49 UTC, so EST
  // counts as five hours behind and EDT as four; a weekday, when given, must agree with the date.
  const Rfc2822Case cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", utc_s(1994, 11, 6, 8, 49, 37)},
      {"06 Nov 1994 08:49:37 GMT", utc_s(1994, 11, 6, 8, 49, 37)},
      {"Sun, 6 Nov 1994 08:49:37 GMT", utc_s(1994, 11, 6, 8, 49, 37)},
      {"Sun, 06 Nov 1994 08:49 GMT", utc_s(1994, 11, 6, 8, 49, 0)},
      {"Sun, 06 Nov 1994 08:49:37 +0000", utc_s(1994, 11, 6, 8, 49, 37)},
      {"Sun, 06 Nov 1994 08:49:37 -0000", utc_s(1994, 11, 6, 8, 49, 37)},
      {"Sun, 06 Nov 1994 10:49:37 +0200", utc_s(1994, 11, 6, 8, 49, 37)},
      {"Sun, 06 Nov 1994 03:19:37 -0530", utc_s(1994, 11, 6, 8, 49, 37)},
      {"Sun, 06 Nov 1994 01:00:00 +0200", utc_s(1994, 11, 5, 23, 0, 0)},
      {"Sun, 06 Nov 1994 08:49:37 UT", utc_s(1994, 11, 6, 8, 49, 37)},
      {"Sun, 06 Nov 1994 08:49:37 UTC", utc_s(1994, 11, 6, 8, 49, 37)},
      {"Sun, 06 Nov 1994 03:49:37 EST", utc_s(1994, 11, 6, 8, 49, 37)},
      {"Sun, 06 Nov 1994 04:49:37 EDT", utc_s(1994, 11, 6, 8, 49, 37)},
      {"Sun, 06 Nov 1994 00:49:37 PST", utc_s(1994, 11, 6, 8, 49, 37)},
      {"Sun, 06 Nov 1994 01:49:37 MST", utc_s(1994, 11, 6, 8, 49, 37)},
      {"Sun, 06 Nov 1994 02:49:37 CST", utc_s(1994, 11, 6, 8, 49, 37)},
      {"sun, 06 nov 1994 08:49:37 gmt", utc_s(1994, 11, 6, 8, 49, 37)},
      // Folding white space between the tokens, around the comma and at the end.
      {"  Sun ,  06\t Nov\r\n 1994   08:49:37 \t GMT  ", utc_s(1994, 11, 6, 8, 49, 37)},
      // Obsolete two- and three-digit years.
      {"Sun, 06 Nov 94 08:49:37 GMT", utc_s(1994, 11, 6, 8, 49, 37)},
      {"Thu, 06 Nov 25 08:49:37 GMT", utc_s(2025, 11, 6, 8, 49, 37)},
      {"Sun, 06 Nov 094 08:49:37 GMT", utc_s(1994, 11, 6, 8, 49, 37)},
      {"Thu, 29 Feb 2024 12:00:00 GMT", utc_s(2024, 2, 29, 12, 0, 0)},
      {"Sat, 31 Dec 2016 23:59:60 GMT", utc_s(2016, 12, 31, 23, 59, 59)},
      // Rejected.
      {"Mon, 06 Nov 1994 08:49:37 GMT", std::nullopt},  // wrong day of the week
      {"Sunday, 06 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun 06 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 November 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 XYZ", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 +02", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 +0260", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMT junk", std::nullopt},
      {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:60:00 GMT", std::nullopt},
      {"Thu, 29 Feb 2023 12:00:00 GMT", std::nullopt},
      {"Sun, 31 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 006 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 19945 08:49:37 GMT", std::nullopt},
      {"Sun, 06Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 8:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37\r\nGMT", std::nullopt},  // a line break must be followed by a blank
      {"Sunday, November 6, 1994", std::nullopt},
      {"1994-11-06T08:49:37Z", std::nullopt},
      {"garbage", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(forge::timefmt::parse_rfc2822(c.text), c.expected) << c.text;
  }
}

// A Clock whose now_utc returns the stored t, so the formatted text is known in advance.
struct FixedClock : forge::Clock {
  std::chrono::system_clock::time_point t;
  std::chrono::system_clock::time_point now_utc() const override { return t; }
};

TEST(Clock, NowTextUsesInstalledClockAndCutsFraction) {
  FixedClock fixed;
  // The stored time is 999 ms past the second, yet the expected text shows second 00, so
  // now_utc_text truncates rather than rounds.
  fixed.t = std::chrono::system_clock::time_point{
      std::chrono::duration_cast<std::chrono::system_clock::duration>(utc(2024, 5, 1, 9, 55, 0, 999'000'000).time_since_epoch())};
  forge::set_clock_for_tests(&fixed);
  EXPECT_EQ(forge::now_utc_text(), "2024-05-01T09:55:00Z");
  // Passing nullptr puts the real clock back for the check below.
  forge::set_clock_for_tests(nullptr);
  // The real clock's text must parse back as RFC 3339 and lie after a fixed past instant, which
  // checks both format and clock without pinning the current time.
  const auto real = forge::timefmt::parse_rfc3339(forge::now_utc_text());
  ASSERT_TRUE(real);
  EXPECT_GT(*real, utc(2024, 5, 1, 0, 0, 0));
}

}  // namespace
