/*
 * Creates, parses and prints 16-byte UUIDs. uuid_v4 fills the bytes from random_bytes, and uuid_v5
 * takes the first 16 bytes of a SHA-1 over the namespace bytes followed by the name. Both then
 * overwrite the version and variant bits. parse_uuid picks a form by text length and hands the 32
 * or 36 hex-and-hyphen characters to parse_digits, and to_string writes the hyphenated form that
 * parse_uuid reads back.
 */
#include "common/uuid.hpp"

#include "common/digest.hpp"

namespace forge {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Exactly 32 hex digits, optionally with hyphens after digits 8, 12, 16 and 20 (all four or none).
std::optional<Uuid> parse_digits(std::string_view s, bool hyphenated) {
  // The size check comes first, so s[pos + 1] stays in range: 16 digit pairs plus four hyphens
  // fill 36 characters.
  if (s.size() != (hyphenated ? 36u : 32u)) return std::nullopt;
  Uuid u;
  size_t pos = 0;
  for (size_t i = 0; i < 16; ++i) {
    // Hyphens sit before bytes 4, 6, 8 and 10, which is after hex digits 8, 12, 16 and 20.
    if (hyphenated && (i == 4 || i == 6 || i == 8 || i == 10)) {
      if (s[pos] != '-') return std::nullopt;
      ++pos;
    }
    const int hi = hex_value(s[pos]);
    const int lo = hex_value(s[pos + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    u.bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
    pos += 2;
  }
  return u;
}

bool starts_with_ignoring_case(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Only s is folded to lower case, so prefix must already be lower case.
    if (c != prefix[i]) return false;
  }
  return true;
}

void set_version_and_variant(Uuid& u, uint8_t version) {
  // The version goes in the high nibble of byte 6: with version 4, 3A becomes 4A. Byte 8 keeps its
  // low six bits, so FF becomes BF.
  u.bytes[6] = static_cast<uint8_t>((u.bytes[6] & 0x0F) | (version << 4));
  u.bytes[8] = static_cast<uint8_t>((u.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant, 10xx
}

}  // namespace

Uuid uuid_v4() {
  Uuid u;
  random_bytes(u.bytes);
  set_version_and_variant(u, 4);
  return u;
}

Uuid uuid_v5(const Uuid& name_space, std::string_view name) {
  std::string input(reinterpret_cast<const char*>(name_space.bytes.data()), name_space.bytes.size());
  input.append(name);
  const auto digest = sha1(input);
  Uuid u;
  for (size_t i = 0; i < u.bytes.size(); ++i) u.bytes[i] = digest[i];
  set_version_and_variant(u, 5);
  return u;
}

std::optional<Uuid> parse_uuid(std::string_view text) {
  switch (text.size()) {
    case 32:
      return parse_digits(text, false);
    case 36:
      return parse_digits(text, true);
    case 38:
      if (text.front() != '{' || text.back() != '}') return std::nullopt;
      return parse_digits(text.substr(1, 36), true);
    case 45:
      // The 9 prefix characters plus the 36-character hyphenated form make 45.
      if (!starts_with_ignoring_case(text, "urn:uuid:")) return std::nullopt;
      return parse_digits(text.substr(9), true);
    default:
      return std::nullopt;
  }
}

std::string to_string(const Uuid& u) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < u.bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[u.bytes[i] >> 4]);
    out.push_back(kHex[u.bytes[i] & 0x0F]);
  }
  return out;
}

}  // namespace forge
