// Unicode helpers on UTF-8 text.
#pragma once

#include <string>
#include <string_view>

namespace forge::text {

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// Removes White_Space characters at both ends of valid UTF-8 text.
std::string_view trim(std::string_view utf8);

// The character at `pos`, moving `pos` past it; a maximal invalid sequence reads as one U+FFFD.
// `pos` must be below the text's size.
char32_t next_char(std::string_view utf8, size_t& pos);

// Every maximal invalid sequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// The text as a quoted literal for diagnostics: the quotation mark and the backslash escaped,
// line feed, carriage return, tab and NUL by their short escapes, other control characters as
// "\u{..}" with the code in hexadecimal; everything else unchanged.
std::string debug_quote(std::string_view text);

// Each byte decoded by code page 437.
std::string cp437_to_utf8(std::string_view bytes);

// Number of Unicode scalar values in valid UTF-8 text, and the first `n` of them.
size_t count_chars(std::string_view utf8);
std::string_view first_chars(std::string_view utf8, size_t n);

}  // namespace forge::text
