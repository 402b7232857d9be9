// Unicode helpers on UTF-8 text.
#pragma once

#include <string>
#include <string_view>

namespace forge::text {

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// Removes White_Space characters at both ends of valid UTF-8 text.
std::string_view trim(std::string_view utf8);

// Every maximal invalid sequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// Each byte decoded by code page 437.
std::string cp437_to_utf8(std::string_view bytes);

// Number of Unicode scalar values in valid UTF-8 text, and the first `n` of them.
size_t count_chars(std::string_view utf8);
std::string_view first_chars(std::string_view utf8, size_t n);

// The text in double quotes as a debug form shows it: \" and \\ escaped, tab, line feed,
// carriage return and NUL as \t \n \r \0, other control characters as \u{hex}.
std::string debug_quoted(std::string_view text);

}  // namespace forge::text
