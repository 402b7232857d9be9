/*
 * Validates, repairs and measures UTF-8, and converts code page 437 bytes to UTF-8. decode_at is
 * the core step: lead_rule gives the sequence length and the allowed range of the second byte.
 * trim, utf8_lossy and is_valid_utf8 advance by the decoded length, or on failure by the length of
 * the maximal invalid subpart. count_chars and first_chars only look at lead bytes, so they rely
 * on valid input, and debug_quoted works byte by byte without decoding.
 */
#include "common/text.hpp"

#include <fmt/core.h>

#include <array>
#include <cstdint>
#include <optional>

namespace forge::text {

namespace {

// A code point and the number of bytes it took; on failure cp is 0 and len is the span the caller
// skips.
struct Decoded {
  char32_t cp;
  size_t len;
};

// The well-formed UTF-8 sequences: the lead byte fixes the length and the range of the second
// byte (which excludes overlong forms, surrogates and values above U+10FFFF); later bytes are
// 80..BF.
struct LeadRule {
  size_t continuation;  // number of continuation bytes
  uint8_t second_lo, second_hi;
};

// Lead bytes C0, C1 and F5..FF get none, as does every continuation byte, so decode_at treats each
// of them as a one-byte invalid sequence.
std::optional<LeadRule> lead_rule(uint8_t b) {
  if (b >= 0xC2 && b <= 0xDF) return LeadRule{1, 0x80, 0xBF};
  if (b == 0xE0) return LeadRule{2, 0xA0, 0xBF};
  if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) return LeadRule{2, 0x80, 0xBF};
  if (b == 0xED) return LeadRule{2, 0x80, 0x9F};
  if (b == 0xF0) return LeadRule{3, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return LeadRule{3, 0x80, 0xBF};
  if (b == 0xF4) return LeadRule{3, 0x80, 0x8F};
  return std::nullopt;
}

// Decodes the sequence at `pos`. On failure gives the length of the maximal subpart there (at
// least 1): the longest prefix of a well-formed sequence, or the single offending byte.
struct Step {
  bool ok;
  Decoded d;
};

// Needs pos < s.size(). Example: C3 A9 gives cp = C3 & 1F = 3, then (3 << 6) | 29 = E9, with
// length 2. E2 82 at the very end fails with length 2, so the truncated prefix is replaced or
// skipped as one unit.
Step decode_at(std::string_view s, size_t pos) {
  const auto b0 = static_cast<uint8_t>(s[pos]);
  if (b0 < 0x80) return {true, {b0, 1}};
  const auto rule = lead_rule(b0);
  if (!rule) return {false, {0, 1}};
  // Keeps only the payload bits of the lead byte: mask 1F for two-byte, 0F for three-byte and 07
  // for four-byte sequences.
  char32_t cp = b0 & (0x3F >> rule->continuation);
  for (size_t k = 1; k <= rule->continuation; ++k) {
    // The text ends inside the sequence, so the k bytes seen so far are the maximal subpart.
    if (pos + k >= s.size()) return {false, {0, k}};
    const auto b = static_cast<uint8_t>(s[pos + k]);
    const uint8_t lo = k == 1 ? rule->second_lo : 0x80;
    const uint8_t hi = k == 1 ? rule->second_hi : 0xBF;
    if (b < lo || b > hi) return {false, {0, k}};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {true, {cp, rule->continuation + 1}};
}

// Expects a scalar value up to 10FFFF; its only caller here passes ASCII or values from a char16_t
// table.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool is_continuation(char c) { return (static_cast<uint8_t>(c) & 0xC0) == 0x80; }

// Code page 437, bytes 0x80 to 0xFF.
constexpr std::array<char16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

}  // namespace

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D:
    case 0x0020: case 0x0085: case 0x00A0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim(std::string_view utf8) {
  // Leading: decode forwards; an invalid byte counts as text and stops the trim.
  size_t start = 0;
  while (start < utf8.size()) {
    const Step st = decode_at(utf8, start);
    if (!st.ok || !is_white_space(st.d.cp)) break;
    start += st.d.len;
  }
  // Trailing: step back to the lead byte of the last character and decode it.
  size_t end = utf8.size();
  while (end > start) {
    size_t lead = end - 1;
    while (lead > start && end - lead < 4 && is_continuation(utf8[lead])) --lead;
    const Step st = decode_at(utf8, lead);
    // A failed decode, or one that does not end exactly at end (as with stray continuation bytes),
    // counts as text and stops the trim.
    if (!st.ok || lead + st.d.len != end || !is_white_space(st.d.cp)) break;
    end = lead;
  }
  return utf8.substr(start, end - start);
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  // out can outgrow this, since each one-byte invalid sequence becomes three bytes. Example: C0 AF
  // gives two U+FFFD, because C0 has no rule and AF is a continuation byte; F0 9F 98 at the end
  // gives one.
  out.reserve(bytes.size());
  size_t pos = 0;
  while (pos < bytes.size()) {
    const Step st = decode_at(bytes, pos);
    if (st.ok) {
      out.append(bytes.substr(pos, st.d.len));
    } else {
      out.append("\xEF\xBF\xBD");  // U+FFFD
    }
    pos += st.d.len;
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  size_t pos = 0;
  while (pos < bytes.size()) {
    const Step st = decode_at(bytes, pos);
    if (!st.ok) return false;
    pos += st.d.len;
  }
  return true;
}

std::string cp437_to_utf8(std::string_view bytes) {
  std::string out;
  // Only an estimate; out grows past it when needed.
  out.reserve(bytes.size() * 2);
  for (const char ch : bytes) {
    const auto b = static_cast<uint8_t>(ch);
    append_utf8(out, b < 0x80 ? char32_t{b} : char32_t{kCp437High[b - 0x80]});
  }
  return out;
}

// Counts every byte outside 80..BF, so each character of valid text counts once: 68 C3 A9 gives 2.
size_t count_chars(std::string_view utf8) {
  size_t n = 0;
  for (const char c : utf8) {
    if (!is_continuation(c)) ++n;
  }
  return n;
}

// Cuts just before the lead byte of character n+1. So n = 0 gives an empty view, and any n at or
// above the character count gives the whole text.
std::string_view first_chars(std::string_view utf8, size_t n) {
  size_t seen = 0;
  for (size_t i = 0; i < utf8.size(); ++i) {
    if (!is_continuation(utf8[i])) {
      if (seen == n) return utf8.substr(0, i);
      ++seen;
    }
  }
  return utf8;
}

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f)
          out += fmt::format("\\u{{{:x}}}", c);
        else
          out += ch;
    }
  }
  out += '"';
  return out;
}

}  // namespace forge::text
