/*
 * Builds a game's partial-download file name and path, and checks whether a text is in sanitised
 * form. In that form each decoded character outside A-Z, a-z, 0-9, "-" and "." becomes exactly one
 * "_".
 */
#include "download/partial_file.hpp"

#include <fmt/core.h>

#include "common/text.hpp"

namespace forge::download {

namespace {

// Plain ASCII test on the code point, so a multi-byte character such as "é" never passes.
bool keeps(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

}  // namespace

std::string sanitize_version(std::string_view version) {
  std::string out;
  out.reserve(version.size());
  // One "_" for every other character, whatever its encoded length.
  for (size_t i = 0; i < version.size();) {
    const char32_t c = text::next_char(version, i);
    out.push_back(keeps(c) ? static_cast<char>(c) : '_');
  }
  return out;
}

std::string partial_file_name(std::string_view game_id, std::string_view version) {
  return fmt::format("{}-{}{}", game_id, sanitize_version(version), kPartialSuffix);
}

std::filesystem::path partial_download_path(const std::filesystem::path& data_dir, std::string_view game_id,
                                            std::string_view version) {
  return data_dir / "downloads" / partial_file_name(game_id, version);
}

// Checks single bytes, not decoded characters. Any byte of 0x80 or above fails, which fits
// sanitize_version, since it never outputs one.
bool is_sanitized_version(std::string_view rest) {
  for (char c : rest)
    if (!keeps(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

}  // namespace forge::download
