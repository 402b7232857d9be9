// What holds for a release note, whatever release text it is built from.
#pragma once

#include "catalog/release.hpp"
#include "fuzz_support.hpp"

namespace forge::fuzz {

// Each title and item must be valid UTF-8, without "**", trimmed and on one line; the label in
// what is not used.
inline void check_note_text(const std::string& s, std::string_view what) {
  check(text::is_valid_utf8(s), "note texts are valid UTF-8", s);
  check(s.find("**") == std::string::npos, "no bold marker is left", s);
  check(text::trim(s) == s, "note texts are trimmed", s);
  check(s.find('\n') == std::string::npos, "a note text is one line", s);
  (void)what;
}

inline void check_release_note(const catalog::GhRelease& release, const catalog::ReleaseNote& note) {
  check(note.version == release.tag_name, "the note's version is the tag");
  if (release.published_at) {
    // The date is the first ten characters of published_at, so a published_at of "abcdefghijkl"
    // gives "abcdefghij".
    check(note.date == text::first_chars(*release.published_at, 10), "the date is the first ten characters", note.date);
  } else {
    check(note.date.empty(), "no publication time, no date");
  }
  if (note.title) check_note_text(*note.title, "title");
  for (const std::string& item : note.items) check_note_text(item, "item");
  const std::string_view body = release.body ? std::string_view(*release.body) : std::string_view();
  // A non-empty body has one more line than it has line breaks: "a\nb" and "a\n" both count 2,
  // while an empty or missing body counts 0.
  const size_t lines = body.empty() ? 0 : static_cast<size_t>(std::count(body.begin(), body.end(), '\n')) + 1;
  // Title and items together can't outnumber the body's lines.
  check(note.items.size() + (note.title ? 1 : 0) <= lines, "at most one title or item per line", body);
  if (!release.body) check(!note.title && note.items.empty(), "no body, no title and no items");
}

}  // namespace forge::fuzz
