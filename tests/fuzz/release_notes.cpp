// The text of a release (its Markdown body), turned into the game's release note.
#include "release_checks.hpp"

using namespace forge;

namespace {

catalog::ReleaseNote note_of(std::string body) {
  catalog::GhRelease release;
  release.tag_name = "v1";
  release.body = std::move(body);
  return catalog::build_release_note(release);
}

std::string replaced(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    if (s.substr(i, from.size()) == from) {
      out += to;
      i += from.size();
    } else {
      out += s[i++];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Release texts arrive inside JSON strings, so they are always valid UTF-8.
  const std::string body = text::utf8_lossy(fuzz::as_text(data, size));
  catalog::GhRelease release;
  release.tag_name = "v1";
  release.body = body;
  release.published_at = body;
  fuzz::check_release_note(release, catalog::build_release_note(release));
  const catalog::ReleaseNote note = note_of(body);

  // Line ends written as CR LF give the same note.
  fuzz::check(note_of(replaced(body, "\n", "\r\n")) == note, "CR LF line ends read like LF", body);
  // One more item line at the end adds exactly that item.
  catalog::ReleaseNote more = note_of(body + "\n- **Neu:** extra ");
  catalog::ReleaseNote expected = note;
  expected.items.push_back("Neu: extra");
  fuzz::check(more == expected, "an item line at the end adds its item", body);
  // A heading in front is the title; everything else stays.
  catalog::ReleaseNote titled = note_of("## Titel\n" + body);
  expected = note;
  expected.title = "Titel";
  fuzz::check(titled == expected, "the first heading is the title", body);

  // Bold markers: none left, and removing them twice changes nothing more.
  const std::string stripped = catalog::strip_bold_markers(body);
  fuzz::check(stripped.find("**") == std::string::npos, "no bold marker is left", stripped);
  fuzz::check(catalog::strip_bold_markers(stripped) == stripped, "stripping is done once for all", stripped);
  return 0;
}
