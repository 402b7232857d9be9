// Time stamps: the core writes RFC 3339 in UTC with whole seconds and "Z", parses RFC 3339 with
// any offset (for comparisons as instants) and RFC 2822 dates from HTTP Date headers.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace forge::timefmt {

using Nanos = std::chrono::sys_time<std::chrono::nanoseconds>;
using Seconds = std::chrono::sys_seconds;

// "YYYY-MM-DDTHH:MM:SSZ"; the fraction of a second is cut off (towards the past).
std::string format_utc(Nanos t);
std::string format_utc(Seconds t);

// RFC 3339 date-time with its offset: "T", "t" or a blank between date and time, an optional
// fraction of a second, "Z", "z" or "+HH:MM"/"-HH:MM"; nothing may follow. The instant in UTC.
std::optional<Nanos> parse_rfc3339(std::string_view text);

// RFC 2822 date-time as in HTTP Date headers ("Sun, 06 Nov 1994 08:49:37 GMT"); the instant in UTC.
std::optional<Seconds> parse_rfc2822(std::string_view text);

}  // namespace forge::timefmt

namespace forge {

// The wall clock and the monotonic clock of the core; tests may replace them.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point now_utc() const { return std::chrono::system_clock::now(); }
  virtual std::chrono::steady_clock::time_point now_mono() const { return std::chrono::steady_clock::now(); }
};

const Clock& clock();
// Tests only: installs `c` (nullptr restores the real clock). Not thread-safe against readers.
void set_clock_for_tests(const Clock* c);

// Current wall-clock time as the core's UTC text.
std::string now_utc_text();

}  // namespace forge
