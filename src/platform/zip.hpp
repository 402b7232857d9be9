// Reading zip archives: the directory, entries by index or by exact raw name, and each entry's
// decompressed content as a stream that checks its CRC-32 at the end. Nothing is extracted here;
// callers decide where (and whether) an entry's bytes go. The implementation lives in linux/.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.hpp"

namespace forge::platform {

// Why an archive could not be opened: the file itself (`file` true, `message` the system's text
// as "Dateifehler: ..." words it), or what it holds (a showable German description).
struct ZipOpenError {
  bool file = false;
  std::string message;
};

class ZipArchive;

// Asked between pieces of long work: a text stops the work, which then ends with that text.
using StopCheck = std::function<std::optional<std::string>()>;

// One opened entry. Reads its decompressed bytes front to back; must not outlive its archive.
class ZipEntry {
 public:
  ZipEntry(ZipEntry&& other) noexcept;
  ZipEntry& operator=(ZipEntry&& other) noexcept;
  ZipEntry(const ZipEntry&) = delete;
  ZipEntry& operator=(const ZipEntry&) = delete;
  ~ZipEntry();

  // Fills up to `out.size()` bytes; 0 at the end of the content. A damaged stream, or content
  // whose CRC-32 differs from the recorded one (seen once the end is reached), is a failure.
  std::expected<size_t, std::string> read(std::span<char> out);
  // Copies the rest of the content into `out` in pieces of 8 KiB (the file stays open). Failures
  // as "Dateifehler: {}": the reader's text (a CRC mismatch included) or the system's. `stop`,
  // when given, is asked before each piece; its text ends the copy, the pieces written so far stay.
  std::expected<void, std::string> copy_to(File& out, const StopCheck& stop = {});

 private:
  friend class ZipArchive;
  struct Impl;
  explicit ZipEntry(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

class ZipArchive {
 public:
  // Opens the file with an 8 KiB read buffer and reads the central directory. An archive in which
  // two entries carry the same raw name is refused here.
  static std::expected<ZipArchive, ZipOpenError> open(const std::filesystem::path& path);

  ZipArchive(ZipArchive&& other) noexcept;
  ZipArchive& operator=(ZipArchive&& other) noexcept;
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;
  ~ZipArchive();

  uint64_t entry_count() const;
  // The entry's name exactly as stored (no conversion of its encoding).
  const std::string& raw_name(uint64_t index) const;
  // Opens an entry for reading. Encrypted entries and compression methods the reader does not
  // know are refused with a showable German text.
  std::expected<ZipEntry, std::string> open_entry(uint64_t index);
  // The entry whose raw name equals `raw_name` byte for byte.
  std::expected<ZipEntry, std::string> open_entry(std::string_view raw_name);

 private:
  struct Impl;
  explicit ZipArchive(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace forge::platform
