// Semantic version texts (the running version and the update manifest's).
#include <fuzzer/FuzzedDataProvider.h>

#include <regex>

#include "fuzz_support.hpp"
#include "platform/semver.hpp"

using namespace forge;
using platform::SemVer;

namespace {

// The grammar of semver.org, checked without the parser.
const std::regex& grammar() {
  // Numbers have no leading zero; a pre-release identifier is either such a number or has a letter
  // or hyphen ("1.0.0-01" fails, "1.0.0-0a" matches), and build identifiers are any non-empty
  // alphanumerics or hyphens.
  static const std::regex re(
      R"(^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*))"
      R"((?:-((?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*)(?:\.(?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*))*))?)"
      R"((?:\+([0-9a-zA-Z-]+(?:\.[0-9a-zA-Z-]+)*))?$)");
  return re;
}

// The grammar forbids leading zeros, so a shorter text is a smaller number, and texts of equal
// length compare like their numbers: "18446744073709551616" has 20 digits but is above the limit.
bool fits_64_bits(const std::string& digits) {
  return digits.size() < 20 || (digits.size() == 20 && digits <= "18446744073709551615");
}

// Rebuilds the text: pre-release identifiers are joined by "." after one "-", and the build goes
// after "+" as stored.
std::string text_of(const SemVer& v) {
  std::string s = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  for (size_t i = 0; i < v.pre.size(); ++i) s += (i == 0 ? "-" : ".") + v.pre[i];
  if (!v.build.empty()) s += "+" + v.build;
  return s;
}

// Reduces a comparison to -1, 0 or 1, so the antisymmetry check compares directions rather than
// magnitudes.
int sign(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

std::optional<SemVer> parse_checked(const std::string& text) {
  auto v = platform::parse_semver(text);
  std::smatch m;
  const bool grammatical = std::regex_match(text, m, grammar()) && fits_64_bits(m[1]) && fits_64_bits(m[2]) &&
                           fits_64_bits(m[3]);
  // The parser must take exactly the texts that match the grammar with all three numbers fitting
  // in 64 bits.
  fuzz::check(v.has_value() == grammatical,
              v ? "the parser takes a text that is no semantic version" : "the parser refuses a semantic version", text);
  if (!v) return std::nullopt;
  // Any version taken must print back as its own text.
  fuzz::check(text_of(*v) == text, "the parts read make up the text", text);
  return *v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  std::vector<SemVer> versions;
  // Up to three strings of at most 64 bytes each are read, stopping early when the input runs out;
  // refused texts are dropped, so versions can hold none to three.
  for (int i = 0; i < 3 && input.remaining_bytes() > 0; ++i) {
    if (auto v = parse_checked(input.ConsumeRandomLengthString(64))) versions.push_back(std::move(*v));
  }
  for (const SemVer& a : versions) {
    fuzz::check(platform::compare_precedence(a, a) == 0, "a version ranks equal to itself", text_of(a));
    SemVer other_build = a;
    // Gives other_build a build that differs from a's: an empty build becomes "b.1", and any other
    // build is cleared.
    other_build.build = a.build.empty() ? "b.1" : "";
    fuzz::check(platform::compare_precedence(a, other_build) == 0, "build metadata takes no part", text_of(a));
    if (!a.pre.empty()) {
      SemVer release = a;
      release.pre.clear();
      fuzz::check(platform::compare_precedence(a, release) < 0, "a pre-release ranks below its release", text_of(a));
      SemVer longer = a;
      // A numeric "0" is added as one more identifier.
      longer.pre.push_back("0");
      fuzz::check(platform::compare_precedence(a, longer) < 0, "a longer pre-release list ranks higher", text_of(a));
    }
    // Skipped at the largest patch, where the increment would wrap to zero.
    if (a.patch < UINT64_MAX) {
      SemVer next = a;
      ++next.patch;
      // "0" is the lowest pre-release, and the version still ranks above a because its patch is
      // higher.
      next.pre = {"0"};
      fuzz::check(platform::compare_precedence(a, next) < 0, "the next patch ranks higher, even as a pre-release",
                  text_of(a));
    }
    for (const SemVer& b : versions) {
      const int ab = sign(platform::compare_precedence(a, b));
      fuzz::check(ab == -sign(platform::compare_precedence(b, a)), "the order is antisymmetric",
                  text_of(a) + " " + text_of(b));
      for (const SemVer& c : versions) {
        // Every triple is tried, repeats included: when a ranks at or below b and b at or below c,
        // a must rank at or below c.
        if (ab <= 0 && sign(platform::compare_precedence(b, c)) <= 0)
          fuzz::check(platform::compare_precedence(a, c) <= 0, "the order is transitive",
                      text_of(a) + " " + text_of(b) + " " + text_of(c));
      }
    }
  }
  return 0;
}
