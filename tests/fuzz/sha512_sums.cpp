// SHA512-SUMS.txt of an engine release: which digest belongs to the engine archive.
#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_support.hpp"
#include "runtime/engine.hpp"

using namespace forge;

namespace {

std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  // The archive names the launcher asks for, or one of the fuzzer's own.
  static const std::string kNames[] = {runtime::engine_names("4.3").archive, runtime::engine_names("3.5.1").archive,
                                       runtime::engine_names("4.3", runtime::EnginePlatform::Windows).archive};
  const std::string archive = input.ConsumeBool() ? kNames[input.ConsumeIntegralInRange<size_t>(0, 2)]
                                                  : text::utf8_lossy(input.ConsumeRandomLengthString(80));
  // A digest made of printable ASCII, so it holds no white space.
  std::string digest;
  for (char c : input.ConsumeRandomLengthString(140))
    if (c > 0x20 && c < 0x7F) digest += c;
  if (digest.empty()) digest = "0A";
  const bool crlf = input.ConsumeBool();
  // The launcher reads the list as text, invalid UTF-8 replaced.
  const std::string sums = text::utf8_lossy(input.ConsumeRemainingBytesAsString());
  const std::string eol = crlf ? "\r\n" : "\n";

  const auto found = runtime::find_digest(sums, archive);
  if (found) {
    fuzz::check(ascii_lower(*found) == *found, "the digest is in lower case", *found);
    fuzz::check(text::trim(*found) == *found, "the digest has no white space at its ends", *found);
    fuzz::check(found->find('\n') == std::string::npos, "the digest lies within one line", *found);
    fuzz::check(sums.find(archive) != std::string::npos, "a digest is only found for a name the list holds", sums);
  }
  if (archive.empty() || text::trim(archive) != archive || archive.find('\n') != std::string::npos) {
    fuzz::check(!found, "a name that cannot stand alone on a line never matches", archive);
    return 0;
  }

  // A line for the archive in front decides, whatever follows, with its digest in lower case;
  // the separator may be any run of white space.
  for (const char* sep : {" ", "\t", "  ", " \t\xC2\xA0"}) {
    const std::string list = digest + sep + archive + eol + sums;
    fuzz::check(runtime::find_digest(list, archive) == ascii_lower(digest), "the first matching line decides", list);
  }
  // The names match exactly: a line for "*<name>" (binary mode) or for the name in other letters
  // is another file's line.
  const std::string marked = digest + " *" + archive + eol + sums;
  fuzz::check(runtime::find_digest(marked, archive) == found, "a marked name is another name", marked);
  if (const std::string upper = [&] {
        std::string u = archive;
        for (char& c : u)
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return u;
      }();
      upper != archive) {
    const std::string other_case = digest + " " + upper + eol + sums;
    fuzz::check(runtime::find_digest(other_case, archive) == found, "letter case matters", other_case);
  }
  // Appended after the list, a line decides only when no earlier line matches.
  const std::string appended = sums + "\nab " + archive;
  fuzz::check(runtime::find_digest(appended, archive) == (found ? *found : std::string("ab")),
              "a later line decides only when no earlier one does", appended);
  return 0;
}
