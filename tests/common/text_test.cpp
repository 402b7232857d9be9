#include "common/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using forge::text::count_chars;
using forge::text::cp437_to_utf8;
using forge::text::first_chars;
using forge::text::is_valid_utf8;
using forge::text::is_white_space;
using forge::text::trim;
using forge::text::utf8_lossy;

TEST(Text, WhiteSpaceProperty) {
  const char32_t white[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20,   0x85,   0xA0,   0x1680, 0x2000,
                            0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t c : white) EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<uint32_t>(c);
  // Look-alikes that are not White_Space: zero-width space, byte-order mark, word joiner, U+180E.
  const char32_t other[] = {0x00, 0x08, 0x0E, 0x1F, 0x21, 0x84, 0x86, 0x9F, 0x1FFF, 0x200B,
                            0x200C, 0x2027, 0x202A, 0x2060, 0x180E, 0xFEFF, 0x3001, 'a'};
  for (char32_t c : other) EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<uint32_t>(c);
}

TEST(Text, TrimTable) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"   ", ""},
      {"abc", "abc"},
      {" \t\r\n abc \v\f", "abc"},
      {"\u3000Spiel\u3000", "Spiel"},
      {"\u0085abc\u0085", "abc"},
      {"\u00a0\u00a0Abenteuer\u00a0", "Abenteuer"},
      {"\u2028\u205f a b \u202f\u1680", "a b"},
      {"a\u3000b", "a\u3000b"},        // inner white space stays
      {"\u200bword\u200b", "\u200bword\u200b"},  // zero-width space is not White_Space
      {"Rätsel ", "Rätsel"},
      {" 😀 ", "😀"},
      {"\u3000", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(trim(in), out) << in;
  // Invalid bytes are kept as text and stop the trim.
  EXPECT_EQ(trim(std::string_view(" \xff ", 3)), "\xff");
  EXPECT_EQ(trim(std::string_view(" \x80\x85 ", 4)), std::string_view("\x80\x85"));
}

TEST(Text, LossyDecodingReplacesMaximalSubparts) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain ascii", "plain ascii"},
      {"gr\xc3\xbc\xc3\x9f", "grüß"},
      {"\xf0\x9f\x98\x80", "😀"},
      // Truncated sequences: each maximal prefix is one replacement.
      {"a\xc3", "a\uFFFD"},
      {"a\xe2\x82", "a\uFFFD"},
      {"a\xf0\x9f\x98", "a\uFFFD"},
      {"\xe2\x82" "b", "\uFFFD" "b"},
      {"\xf0\x9f\x98" "\xf0\x9f\x98\x80", "\uFFFD😀"},
      // Lone continuation bytes and bytes that never start a sequence: one each.
      {"\x80\xbf", "\uFFFD\uFFFD"},
      {"\xc0\xc1\xf5\xff", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      // Overlong forms: the lead byte has no valid second byte, so every byte is replaced.
      {"\xc0\xaf", "\uFFFD\uFFFD"},
      {"\xe0\x80\xaf", "\uFFFD\uFFFD\uFFFD"},
      {"\xf0\x80\x80\xaf", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      // Surrogates U+D800 and U+DFFF.
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"\xed\xbf\xbf", "\uFFFD\uFFFD\uFFFD"},
      // Above U+10FFFF.
      {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      // The example of the Unicode standard: 61 F1 80 80 E1 80 C2 62 80 63 80 BF 64.
      {"\x61\xf1\x80\x80\xe1\x80\xc2\x62\x80\x63\x80\xbf\x64", "a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
      {"\xef\xbf\xbd", "\uFFFD"},
      {"\xf4\x8f\xbf\xbf", "\U0010FFFF"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(utf8_lossy(in), out) << testing::PrintToString(std::string(in));
    EXPECT_EQ(is_valid_utf8(in), in == out) << testing::PrintToString(std::string(in));
  }
  EXPECT_EQ(utf8_lossy(std::string_view("a\0b", 3)), std::string("a\0b", 3));
  EXPECT_TRUE(is_valid_utf8(""));
}

TEST(Text, Cp437) {
  EXPECT_EQ(cp437_to_utf8("Spiel/\x84rger.pck"), "Spiel/ärger.pck");
  EXPECT_EQ(cp437_to_utf8("\x81\x94\x8e\x99\x9a\xe1"), "üöÄÖÜß");
  EXPECT_EQ(cp437_to_utf8("\x80\x9e\x9f\xa9\xb0\xc5\xdb\xe0\xe3\xec\xf0\xfb\xfe\xff"),
            "Ç₧ƒ⌐░┼█απ∞≡√■\u00a0");
  // The lower half is ASCII, control characters included.
  std::string ascii;
  for (int b = 0; b < 0x80; ++b) ascii.push_back(static_cast<char>(b));
  EXPECT_EQ(cp437_to_utf8(ascii), ascii);
  // Every byte gives exactly one valid character.
  std::string all;
  for (int b = 0; b < 0x100; ++b) all.push_back(static_cast<char>(b));
  const std::string decoded = cp437_to_utf8(all);
  EXPECT_TRUE(is_valid_utf8(decoded));
  EXPECT_EQ(count_chars(decoded), 256u);
}

TEST(Text, CountAndFirstChars) {
  EXPECT_EQ(count_chars(""), 0u);
  EXPECT_EQ(count_chars("abc"), 3u);
  EXPECT_EQ(count_chars("äöü😀"), 4u);
  // The first ten scalar values, not bytes.
  EXPECT_EQ(first_chars("2024-05-01T10:00:00Z", 10), "2024-05-01");
  EXPECT_EQ(first_chars("ÄÖÜäöüß😀€xyz", 10), "ÄÖÜäöüß😀€x");
  EXPECT_EQ(first_chars("kurz", 10), "kurz");
  EXPECT_EQ(first_chars("äbc", 1), "ä");
  EXPECT_EQ(first_chars("abc", 0), "");
  EXPECT_EQ(first_chars("", 10), "");
}

TEST(Text, DebugQuoted) {
  using forge::text::debug_quote;
  EXPECT_EQ(debug_quote(""), R"("")");
  EXPECT_EQ(debug_quote("Dateifehler: \"x\" fehlt\n"), R"("Dateifehler: \"x\" fehlt\n")");
  EXPECT_EQ(debug_quote(std::string("a\\b\r\t\0\x01\x1f\x7f", 9)), R"("a\\b\r\t\0\u{1}\u{1f}\u{7f}")");
  EXPECT_EQ(debug_quote("äöü € 😀"), "\"äöü € 😀\"");
}

}  // namespace
