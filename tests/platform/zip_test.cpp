// The zip reader: directory, entries by index and by exact name, content with its CRC check, and
// the archives it refuses.
#include "platform/zip.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "support/zip_writer.hpp"

namespace forge::platform {
namespace {

using test::TempDir;
using test::ZipFixtureEntry;

// Reads until a read returns 0 and passes on the first error, which for a CRC mismatch comes only
// from a late read.
std::expected<std::string, std::string> read_all(ZipEntry& entry) {
  std::string out;
  char buf[3000];  // not a divisor of the sizes below, so reads end part-way through a buffer
  for (;;) {
    auto n = entry.read(buf);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return out;
    out.append(buf, *n);
  }
}

// Numbered lines up to at least 100,000 bytes, so a deflated entry spans many 3000-byte reads.
std::string big_text() {
  std::string s;
  for (int i = 0; s.size() < 100'000; ++i) s += "line " + std::to_string(i) + "\n";
  return s;
}

TEST(ZipArchive, ReadsStoredAndDeflatedEntriesByIndexAndByExactName) {
  TempDir dir;
  const std::string text = big_text();
  // Method 8 is deflate; entries without a method use the writer's default.
  test::write_zip(dir / "a.zip", {{.name = "stored.txt", .content = "hello"},
                                  {.name = "dir/deflated.txt", .content = text, .method = 8},
                                  {.name = "Case.bin", .content = "x"}});
  auto zip = ZipArchive::open(dir / "a.zip");
  ASSERT_TRUE(zip) << zip.error().message;
  ASSERT_EQ(zip->entry_count(), 3u);
  // Indexes follow the order in which the entries were written.
  EXPECT_EQ(zip->raw_name(1), "dir/deflated.txt");

  auto first = zip->open_entry(0);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(read_all(*first).value(), "hello");
  auto second = zip->open_entry("dir/deflated.txt");
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(read_all(*second).value(), text);

  EXPECT_FALSE(zip->open_entry("case.bin"));  // exact, case-sensitive
  // A prefix of a name does not match.
  EXPECT_FALSE(zip->open_entry(std::string_view("stored")));
  // Index 3 is one past the last of the three entries.
  EXPECT_FALSE(zip->open_entry(uint64_t{3}));
}

TEST(ZipArchive, RawNamesAreNotConverted) {
  TempDir dir;
  // The name holds non-ASCII bytes, and raw_name has to return them unchanged.
  test::write_zip(dir / "a.zip", {{.name = "gr\x84\xe1" "e.txt", .content = "x"}});
  auto zip = ZipArchive::open(dir / "a.zip");
  ASSERT_TRUE(zip) << zip.error().message;
  EXPECT_EQ(zip->raw_name(0), "gr\x84\xe1" "e.txt");
}

TEST(ZipArchive, ContentWithAWrongCrcFailsAtTheEnd) {
  TempDir dir;
  // Wrong CRCs for one stored and one deflated entry: open and open_entry still succeed, and only
  // reading fails.
  test::write_zip(dir / "a.zip", {{.name = "a.txt", .content = "some content", .crc = 0x12345678},
                                  {.name = "b.txt", .content = big_text(), .method = 8, .crc = 1}});
  auto zip = ZipArchive::open(dir / "a.zip");
  ASSERT_TRUE(zip) << zip.error().message;
  for (uint64_t i = 0; i < 2; ++i) {
    auto entry = zip->open_entry(i);
    ASSERT_TRUE(entry) << entry.error();
    auto content = read_all(*entry);
    ASSERT_FALSE(content) << "entry " << i;
    EXPECT_NE(content.error().find("CRC"), std::string::npos) << content.error();
  }
}

TEST(ZipArchive, RefusesEntriesItCannotDecode) {
  TempDir dir;
  // An encrypted entry and a compression method the reader does not support, next to a normal
  // entry.
  test::write_zip(dir / "a.zip", {{.name = "secret.txt", .content = "xxxxxxxxxxxx", .encrypted = true},
                                  {.name = "odd.bin", .content = "data", .method = 97},
                                  {.name = "fine.txt", .content = "ok"}});
  auto zip = ZipArchive::open(dir / "a.zip");
  ASSERT_TRUE(zip) << zip.error().message;
  auto secret = zip->open_entry(0);
  ASSERT_FALSE(secret);
  EXPECT_EQ(secret.error(), "verschlüsselte Einträge werden nicht unterstützt");
  auto odd = zip->open_entry(1);
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error(), "Kompressionsverfahren wird nicht unterstützt");
  // Refusals apply to single entries; the rest of the archive stays usable.
  EXPECT_TRUE(zip->open_entry(2));
}

TEST(ZipArchive, RefusesArchivesThatCannotBeRead) {
  TempDir dir;
  const std::string good = test::make_zip({{.name = "a.txt", .content = "aaaa"}, {.name = "b.txt", .content = "b"}});
  struct Case {
    std::string label;
    std::string bytes;
  } cases[] = {
      {"not a zip", "just some text, no archive at all"},
      {"empty file", ""},
      {"cut in its directory", good.substr(0, good.size() - 30)},
      {"duplicate names", test::make_zip({{.name = "x.txt", .content = "1"}, {.name = "x.txt", .content = "2"}})},
  };
  for (const auto& c : cases) {
    test::write_file(dir / "c.zip", c.bytes);
    auto zip = ZipArchive::open(dir / "c.zip");
    ASSERT_FALSE(zip) << c.label;
    // file is false for archives that are broken and true for errors of the file system.
    EXPECT_FALSE(zip.error().file) << c.label;
    EXPECT_FALSE(zip.error().message.empty()) << c.label;
  }
  // After the loop c.zip still holds the duplicate-names case, and its error names the duplicated
  // entry.
  auto dup = ZipArchive::open(dir / "c.zip");
  EXPECT_NE(dup.error().message.find("x.txt"), std::string::npos) << dup.error().message;

  auto missing = ZipArchive::open(dir / "missing.zip");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().file);
  EXPECT_TRUE(missing.error().message.starts_with("Dateifehler: ")) << missing.error().message;
}

TEST(ZipArchive, ContentCutOffFailsWhileReading) {
  TempDir dir;
  // The directory survives, but the entry's data reaches past the end of what is left.
  std::string bytes = test::make_zip({{.name = "big.bin", .content = std::string(50'000, 'z')}});
  // The last 75 bytes: the 46-byte central directory header, the 7-byte name "big.bin" and the
  // 22-byte end record.
  const std::string directory = bytes.substr(bytes.size() - (46 + 7 + 22));
  // Keeps the 30-byte local header, the 7-byte name and only the first 10,000 of the 50,000 data
  // bytes.
  bytes = bytes.substr(0, 30 + 7 + 10'000);
  // Point the directory at its new place.
  std::string fixed = directory;
  const uint32_t offset = static_cast<uint32_t>(bytes.size());
  // The directory offset is the 4-byte little-endian field at offset 16 of the 22-byte end record,
  // which starts 6 bytes before its end, ahead of the 2-byte comment length.
  for (int i = 0; i < 4; ++i) fixed[fixed.size() - 6 + i] = static_cast<char>((offset >> (8 * i)) & 0xFF);
  test::write_file(dir / "t.zip", bytes + fixed);
  auto zip = ZipArchive::open(dir / "t.zip");
  ASSERT_TRUE(zip) << zip.error().message;
  auto entry = zip->open_entry(0);
  ASSERT_TRUE(entry) << entry.error();
  // The header still promises 50,000 bytes, but only 10,000 come before the directory, so reading
  // fails.
  EXPECT_FALSE(read_all(*entry));
}

}  // namespace
}  // namespace forge::platform
