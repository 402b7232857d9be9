/*
 * Time, id, text, file and hashing helpers of the local shop, each standing alone. Time stamps are
 * formatted from UTC broken-down time and parsed back to Unix seconds through a calendar-day
 * count. Random ids are built from OpenSSL bytes. Files are read whole, replaced through a
 * temporary sibling and hashed in pieces, and base64 uses the padded standard alphabet.
 */
#include "util.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <system_error>
#include <vector>

#include <fmt/core.h>

namespace shop {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so February and its leap day end the year, and January and
  // February belong to the previous year. Trace 1970-01-01: y becomes 1969, era 4, yoe 369, doy
  // 306 and doe 135080; 4*146097+135080 is 719468, so the result is 0.
  y -= m <= 2;
  // Subtracting 399 first makes the division round down for negative years, so each era spans 400
  // whole years of 146097 days.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

std::tm utc_tm(int64_t unix_seconds) {
  std::tm tm{};
  const time_t t = static_cast<time_t>(unix_seconds);
  gmtime_r(&t, &tm);
  return tm;
}

// Reads exactly n decimal digits at pos, with no sign allowed. It returns false when the digits
// run past the end or any character is not a digit, and out is then partly written.
bool digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string service_time(int64_t unix_seconds) {
  const std::tm tm = utc_tm(unix_seconds);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}+00:00", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string utc_time(int64_t unix_seconds) {
  const std::tm tm = utc_tm(unix_seconds);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// tm_wday counts from Sunday as 0 and tm_mon counts from January as 0, which matches the order of
// the two tables.
std::string http_date(int64_t unix_seconds) {
  static constexpr std::array<const char*, 7> days{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::tm tm = utc_tm(unix_seconds);
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", days[static_cast<size_t>(tm.tm_wday)], tm.tm_mday,
                     months[static_cast<size_t>(tm.tm_mon)], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::optional<int64_t> parse_rfc3339(std::string_view s) {
  int y, mo, d, h, mi, se;
  // Only the four year digits are bounds-checked before the size test. Requiring at least 20
  // characters then keeps every fixed index up to 19 in range, since the shortest accepted form
  // has 20.
  if (!digits(s, 0, 4, y) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d))
    return std::nullopt;
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
  if (!digits(s, 11, 2, h) || s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, se))
    return std::nullopt;
  static constexpr std::array<int, 12> month_days{31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // February 29 passes this check and is rejected below in common years. A seconds value of 60 is
  // accepted and counts as the next minute's first second.
  if (mo < 1 || mo > 12 || d < 1 || d > month_days[static_cast<size_t>(mo - 1)] || h > 23 || mi > 59 || se > 60)
    return std::nullopt;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (mo == 2 && d == 29 && !leap) return std::nullopt;
  size_t pos = 19;
  // Any number of fraction digits is skipped, but a dot followed by no digit rejects the text.
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    const size_t start = pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    if (pos == start) return std::nullopt;
  }
  // A zone is required, so text that ends after the seconds or the fraction is rejected.
  if (pos >= s.size()) return std::nullopt;
  int64_t offset = 0;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    int oh, om;
    if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, om) ||
        oh > 23 || om > 59)
      return std::nullopt;
    // Subtracting the offset from local time gives UTC: 1970-01-02T00:00:00+01:00 yields 86400 -
    // 3600 = 82800.
    offset = (s[pos] == '+' ? 1 : -1) * (oh * 3600 + om * 60);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  return days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 + mi * 60 + se -
         offset;
}

bool is_uuid(std::string_view s) {
  // Only the layout is checked, with hyphens at 8, 13, 18 and 23; the version and variant digits
  // are not checked.
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return true;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string random_hex(size_t bytes) {
  std::vector<unsigned char> buf(bytes);
  // When OpenSSL cannot supply the bytes, std::random_device fills them instead, keeping the low 8
  // bits of each draw. Zero bytes gives an empty string.
  if (RAND_bytes(buf.data(), static_cast<int>(buf.size())) != 1) {
    std::random_device rd;
    for (auto& b : buf) b = static_cast<unsigned char>(rd());
  }
  std::string out;
  out.reserve(bytes * 2);
  for (unsigned char b : buf) out += fmt::format("{:02x}", b);
  return out;
}

std::string random_uuid() {
  std::string h = random_hex(16);
  h[12] = '4';
  static constexpr const char* variant = "89ab";
  // Index 12 gets the version digit. This line keeps the low two bits of the variant digit and
  // picks 8, 9, a or b, so for example 'f' (15 & 3 = 3) becomes 'b'.
  h[16] = variant[std::stoi(h.substr(16, 1), nullptr, 16) & 3];
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("cannot open {}: {}", path.string(), std::strerror(errno)));
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(fmt::format("cannot read {}", path.string()));
  return content;
}

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::path tmp = path;
  // The temporary file sits beside the target with .tmp appended. The inner scope closes it before
  // the rename, so the whole content is written out first.
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return std::unexpected(fmt::format("cannot write {}: {}", tmp.string(), std::strerror(errno)));
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.flush();
    if (!out) return std::unexpected(fmt::format("cannot write {}", tmp.string()));
  }
  std::error_code ec;
  // rename replaces an existing target. When it fails, the .tmp file is left behind and the error
  // is returned.
  std::filesystem::rename(tmp, path, ec);
  if (ec) return std::unexpected(fmt::format("cannot move {} into place: {}", tmp.string(), ec.message()));
  return {};
}

std::expected<std::string, std::string> sha512_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("cannot open {}: {}", path.string(), std::strerror(errno)));
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha512(), nullptr) != 1) return std::unexpected("SHA-512 unavailable");
  std::vector<char> buf(1 << 20);
  // The last short read sets eof and fail but still reports its bytes through gcount, so they are
  // hashed before the loop ends. The bad() check afterwards separates a read error from the normal
  // end.
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    const auto n = in.gcount();
    if (n > 0) EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(n));
  }
  if (in.bad()) return std::unexpected(fmt::format("cannot read {}", path.string()));
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), md, &len);
  std::string hex;
  for (unsigned int i = 0; i < len; ++i) hex += fmt::format("{:02x}", md[i]);
  return hex;
}

std::string base64(std::string_view bytes) {
  static constexpr const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Each whole group of three bytes becomes four characters of six bits each, and one or two
  // leftover bytes are padded with == or =. For "M" (0x4D), the indices 19 and 16 give TQ==.
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) | uint8_t(bytes[i + 2]);
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += table[(v >> 6) & 63];
    out += table[v & 63];
  }
  if (i + 1 == bytes.size()) {
    const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const uint32_t v = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8);
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += table[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

}  // namespace shop
