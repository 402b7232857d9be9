// Zip archives made at test time, byte by byte, so tests can hold what no well-behaved archiver
// writes: unsafe or duplicate names, raw code page 437 names, encrypted flags, unknown methods,
// wrong CRCs, symbolic link entries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace forge::test {

struct ZipFixtureEntry {
  std::string name;     // stored exactly as given (raw bytes)
  std::string content;  // the uncompressed content
  // 0 stored, 8 deflate (compressed here); any other method stores `content` as its data.
  uint16_t method = 0;
  bool encrypted = false;              // general purpose flag bit 0
  bool utf8 = false;                   // general purpose flag bit 11
  std::optional<uint32_t> crc;         // a CRC-32 to record instead of the right one
  std::optional<uint32_t> unix_mode;   // "made by Unix" with these mode bits (e.g. S_IFLNK | 0777)
};

// The whole archive in memory.
std::string make_zip(const std::vector<ZipFixtureEntry>& entries);
void write_zip(const std::filesystem::path& path, const std::vector<ZipFixtureEntry>& entries);

// A GDPC pack header (20 bytes) followed by `tail`.
std::string pack_bytes(uint32_t major, uint32_t minor, uint32_t patch, std::string_view tail = "pack data");

}  // namespace forge::test
