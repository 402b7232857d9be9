// The entry-name rule of extraction: which archive names are written, and where.
#include <algorithm>
#include <array>

#include "fuzz_support.hpp"
#include "install/enclosed_path.hpp"

using namespace forge;

namespace {

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Windows' device names, which no component may be (before its first dot, trailing dots and
// blanks left out, in any letter case).
bool is_device(std::string_view component) {
  std::string stem = upper_ascii(component.substr(0, component.find('.')));
  while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.')) stem.pop_back();
  static const std::array<std::string_view, 8> kNames = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CONFIG$", "CLOCK$"};
  for (auto name : kNames)
    if (stem == name) return true;
  if (stem.size() >= 4 && (stem.starts_with("COM") || stem.starts_with("LPT"))) {
    const std::string_view digit = std::string_view(stem).substr(3);
    static const std::array<std::string_view, 18> kDigits = {"1", "2", "3", "4", "5", "6", "7", "8", "9",
                                                             "\u00B9", "\u00B2", "\u00B3", "\u2074", "\u2075",
                                                             "\u2076", "\u2077", "\u2078", "\u2079"};
    for (auto d : kDigits)
      if (digit == d) return true;
  }
  return false;
}

size_t utf16_units(std::string_view s) {
  size_t units = 0;
  for (size_t i = 0; i < s.size();) units += text::next_char(s, i) >= 0x10000 ? 2 : 1;
  return units;
}

void check_component(const std::string& c) {
  fuzz::check(!c.empty() && c != "." && c != "..", "no empty, \".\" or \"..\" component", c);
  for (unsigned char ch : c) {
    fuzz::check(ch >= 0x20 && ch != 0x7F, "no control character", c);
    fuzz::check(std::string_view("<>:\"/\\|?*").find(static_cast<char>(ch)) == std::string_view::npos,
                "no character Windows forbids in a name", c);
  }
  fuzz::check(c.back() != ' ' && c.back() != '.', "no name ends with a blank or a dot", c);
  fuzz::check(utf16_units(c) < 256, "a name is shorter than 256 UTF-16 units", c);
  fuzz::check(!is_device(c), "no device name", c);
  fuzz::check(install::is_valid_windows_component(c), "every component passes the component rule", c);
}

std::string joined(const std::vector<std::string>& components, std::string_view separator) {
  std::string out;
  for (const auto& c : components) {
    if (!out.empty()) out += separator;
    out += c;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view raw = fuzz::as_text(data, size);

  // The name as text: the bytes themselves when they are UTF-8, else one character per byte.
  const std::string name = install::entry_name_text(raw);
  fuzz::check(text::is_valid_utf8(name), "the name text is valid UTF-8", name);
  if (text::is_valid_utf8(raw))
    fuzz::check(name == raw, "a UTF-8 name stays as it is", raw);
  else
    fuzz::check(text::count_chars(name) == raw.size(), "one character per byte of a code page 437 name", raw);

  // Names made of plain components (letters, digits, "-" and "_") are taken as they are, unless a
  // component is a device name or too long for Windows.
  {
    static constexpr std::string_view kPlain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_";
    std::string plain;
    // (Not starting with "/": two separators in front begin a share prefix.)
    for (unsigned char b : raw) plain += b % 17 == 0 && !plain.empty() ? '/' : kPlain[b % kPlain.size()];
    std::vector<std::string> expected;
    bool refused = false;
    for (size_t start = 0; start <= plain.size();) {
      const size_t end = std::min(plain.find('/', start), plain.size());
      if (end > start) {
        expected.push_back(plain.substr(start, end - start));
        refused = refused || is_device(expected.back()) || expected.back().size() >= 256;
      }
      start = end + 1;
    }
    const auto got = install::enclosed_components(plain);
    if (refused || expected.empty())
      fuzz::check(!got, "a device name, an overlong name or no name at all has no path", plain);
    else
      fuzz::check(got == expected, "plain components are taken as they are", plain);
  }

  const auto components = install::enclosed_components(name);
  if (name.find('\0') != std::string::npos) fuzz::check(!components, "a name with NUL has no path", name);
  // "\" and "/" separate alike.
  std::string slashed = name;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  fuzz::check(install::enclosed_components(slashed) == components, "backslash and slash are the same separator", name);
  if (!components) return 0;

  for (const auto& c : *components) check_component(c);
  // The path stays below the folder it is unpacked into.
  const std::filesystem::path root = "/staging";
  std::filesystem::path target = root;
  for (const auto& c : *components) target /= c;
  const std::string normal = target.lexically_normal().string();
  fuzz::check(normal.starts_with("/staging/") && normal.size() > 9, "the path stays inside its folder", normal);
  // The enclosed path is its own enclosed path.
  fuzz::check(install::enclosed_components(joined(*components, "/")) == components, "the rule is idempotent", name);
  fuzz::check(install::enclosed_components(joined(*components, "\\")) == components, "also with backslashes", name);
  return 0;
}
