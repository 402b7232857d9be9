/*
 * Reduces an archive entry name, read as a Windows path, to a list of safe components. Drive,
 * share and root prefixes are stripped, "." and empty parts are dropped, and ".." pops the
 * previous part. Every remaining part must pass is_valid_windows_component, which checks UTF-16
 * length, forbidden characters, a trailing dot or space, and reserved device names.
 */
#include "install/enclosed_path.hpp"

#include <array>
#include <cstdint>

#include "common/text.hpp"

namespace forge::install {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Counts UTF-16 code units: code points of 0x10000 and above take two, so a name of 128 such
// characters already reaches the 256 limit.
size_t utf16_length(std::string_view s) {
  size_t units = 0;
  for (size_t i = 0; i < s.size();) units += text::next_char(s, i) >= 0x10000 ? 2 : 1;
  return units;
}

// COM and LPT take a digit 1-9 or one of the superscript digits ¹ to ⁹.
bool is_port_suffix(std::string_view rest) {
  if (rest.size() == 1) return rest[0] >= '1' && rest[0] <= '9';
  static constexpr std::array<std::string_view, 9> kSuperscripts = {
      "\u00B9", "\u00B2", "\u00B3", "\u2074", "\u2075", "\u2076", "\u2077", "\u2078", "\u2079"};
  for (auto sup : kSuperscripts)
    if (rest == sup) return true;
  return false;
}

bool is_device_name(std::string_view component) {
  // Only the part before the first dot counts, with trailing spaces removed and ASCII letters
  // upper-cased. So "nul .txt" gives "NUL" and "com1.log" gives "COM1", and both are rejected.
  std::string_view stem = component.substr(0, component.find('.'));
  while (!stem.empty() && (stem.back() == '.' || stem.back() == ' ')) stem.remove_suffix(1);
  std::string upper;
  upper.reserve(stem.size());
  for (char c : stem) upper.push_back(ascii_upper(c));
  static constexpr std::array<std::string_view, 8> kPlain = {"CON",    "PRN",     "AUX",     "NUL",
                                                            "CONIN$", "CONOUT$", "CONFIG$", "CLOCK$"};
  for (auto name : kPlain)
    if (upper == name) return true;
  const std::string_view u(upper);
  if (u.starts_with("COM") || u.starts_with("LPT")) return is_port_suffix(u.substr(3));
  return false;
}

}  // namespace

std::string entry_name_text(std::string_view raw_name) {
  if (text::is_valid_utf8(raw_name)) return std::string(raw_name);
  return text::cp437_to_utf8(raw_name);
}

bool is_valid_windows_component(std::string_view component) {
  if (component.empty()) return false;
  if (utf16_length(component) >= 256) return false;
  for (unsigned char c : component) {
    // Bytes of 0x80 and above pass, so multi-byte UTF-8 characters are allowed.
    if (c < 0x20 || c == 0x7F) return false;
    switch (c) {
      case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*':
        return false;
      default:
        break;
    }
  }
  if (component.back() == ' ' || component.back() == '.') return false;
  return !is_device_name(component);
}

std::optional<std::vector<std::string>> enclosed_components(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;

  // Prefixes that make a Windows path absolute: "C:", "\\server\share", then a root separator.
  std::string_view rest = name;
  // Example: "\\srv\share\data\f" drops "srv" and "share" with their separators, leaving "data\f".
  if (rest.size() >= 2 && is_separator(rest[0]) && is_separator(rest[1])) {
    rest.remove_prefix(2);
    for (int part = 0; part < 2; ++part) {  // server name, then share name
      size_t end = 0;
      while (end < rest.size() && !is_separator(rest[end])) ++end;
      rest.remove_prefix(end);
      if (!rest.empty()) rest.remove_prefix(1);
    }
  } else if (rest.size() >= 2 && is_ascii_letter(rest[0]) && rest[1] == ':') {
    rest.remove_prefix(2);
  }
  while (!rest.empty() && is_separator(rest.front())) rest.remove_prefix(1);

  std::vector<std::string> out;
  size_t start = 0;
  // Using <= lets the last component, which has no separator after it, be read. A trailing
  // separator yields an empty component that is skipped.
  while (start <= rest.size()) {
    size_t end = start;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    const std::string_view component = rest.substr(start, end - start);
    start = end + 1;
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      // "a/../.." fails here, since the second ".." would climb above the start, while
      // "C:\x\..\y\a.pck" gives ["y","a.pck"].
      if (out.empty()) return std::nullopt;
      out.pop_back();
      continue;
    }
    if (!is_valid_windows_component(component)) return std::nullopt;
    out.emplace_back(component);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace forge::install
