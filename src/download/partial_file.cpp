#include "download/partial_file.hpp"

#include <fmt/core.h>

namespace forge::download {

namespace {

bool keeps(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Length of the UTF-8 sequence that starts with `lead`; invalid bytes count as one character.
size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

}  // namespace

std::string sanitize_version(std::string_view version) {
  std::string out;
  out.reserve(version.size());
  size_t i = 0;
  while (i < version.size()) {
    const auto lead = static_cast<unsigned char>(version[i]);
    if (lead < 0x80) {
      out.push_back(keeps(lead) ? static_cast<char>(lead) : '_');
      ++i;
      continue;
    }
    // One "_" for every non-ASCII character, whatever its encoded length.
    size_t len = sequence_length(lead);
    size_t n = 1;
    while (n < len && i + n < version.size() && (static_cast<unsigned char>(version[i + n]) & 0xC0) == 0x80) ++n;
    out.push_back('_');
    i += n;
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

bool is_sanitized_version(std::string_view rest) {
  for (char c : rest)
    if (!keeps(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

}  // namespace forge::download
