// Entry names judged as Windows paths: what stays inside the staging folder, and what is skipped.
#include "install/enclosed_path.hpp"

#include <gtest/gtest.h>

namespace forge::install {
namespace {

std::string joined(std::string_view name) {
  auto parts = enclosed_components(name);
  if (!parts) return "<none>";
  std::string out;
  for (const auto& p : *parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

// Prefixes are stripped rather than refused: a drive letter with or without a backslash, a leading
// slash, or a UNC server and share pair; e.g. "\\\\server\\share\\dir\\f.txt" keeps only
// "dir/f.txt" and "a:b" keeps "b". "." and ".." are resolved inside the name, and repeated or
// trailing separators vanish.
TEST(EnclosedPath, KeepsNamesInsideAndDropsAbsolutePrefixes) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"game.pck", "game.pck"},
      {"a/b/c.txt", "a/b/c.txt"},
      {"a\\b\\c.txt", "a/b/c.txt"},
      {"a//b/", "a/b"},
      {"./x.txt", "x.txt"},
      {"a/./b/../c.txt", "a/c.txt"},
      {"/abs/file.txt", "abs/file.txt"},
      {"\\abs\\file.txt", "abs/file.txt"},
      {"C:\\x\\y.txt", "x/y.txt"},
      {"c:x/y.txt", "x/y.txt"},
      {"a:b", "b"},
      {"\\\\server\\share\\dir\\f.txt", "dir/f.txt"},
      {"//server/share/f.txt", "f.txt"},
      {"levels.pck/", "levels.pck"},
      {"Grüße/ä.txt", "Grüße/ä.txt"},
      {"a b/c d.txt", "a b/c d.txt"},
      {".hidden", ".hidden"},
      {"con.txt.bak/x", "<none>"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(joined(name), expected) << name;
}

// Each name is refused because it leaves the folder (".." even after a drive or UNC prefix) or
// breaks a Windows rule: NUL, a colon past a drive prefix, a trailing dot or space, forbidden or
// control characters, a device stem in any case or position, or no component at all.
TEST(EnclosedPath, RefusesNamesThatLeaveOrAreNotWindowsNames) {
  const std::string_view cases[] = {
      "../evil.txt",
      "a/../../x",
      "..\\..\\windows\\system32\\x.dll",
      "C:..\\x",
      "\\\\server\\share\\..\\x",
      std::string_view("a\0b.txt", 7),
      "ab:c",
      "name.",
      "name ",
      "dir./x",
      "q?.txt",
      "star*.txt",
      "pipe|.txt",
      "lt<.txt",
      "quote\".txt",
      "tab\t.txt",
      "del\x7f.txt",
      "aux.txt",
      "AUX",
      "Con",
      "nul.tar.gz",
      "COM1.log",
      "lpt9",
      "com\u00b9.txt",
      "LPT\u2079",
      "CONIN$",
      "conout$.txt",
      "CONFIG$",
      "clock$",
      "prn .txt",
      "sub/aux/x.txt",
      "",
      "/",
      ".",
      "C:",
  };
  for (const auto& name : cases) EXPECT_EQ(joined(name), "<none>") << name;
}

// Only a stem equal to a device name counts, so longer words, COM/LPT digits outside 1 to 9 and
// extra characters keep the name as given.
TEST(EnclosedPath, DeviceNamesNeedTheWholeStem) {
  for (std::string_view name : {"console.txt", "com10", "com0", "lpt", "auxiliary", "nul_", "com1x"})
    EXPECT_EQ(joined(name), name) << name;
}

// Windows allows 255 UTF-16 units per component: 255 "ä" are 510 UTF-8 bytes yet pass, while 128
// emoji are 256 units and fail.
TEST(EnclosedPath, ComponentLengthIsCountedInUtf16Units) {
  EXPECT_EQ(joined(std::string(255, 'a')), std::string(255, 'a'));
  EXPECT_EQ(joined(std::string(256, 'a')), "<none>");
  // "ä" is one UTF-16 unit, an emoji two.
  std::string umlauts;
  for (int i = 0; i < 255; ++i) umlauts += "ä";
  EXPECT_NE(joined(umlauts), "<none>");
  std::string emoji;
  for (int i = 0; i < 128; ++i) emoji += "\U0001F600";
  EXPECT_EQ(joined(emoji), "<none>");
}

// Valid UTF-8 passes unchanged; otherwise every byte is mapped through code page 437, so 0x84
// becomes "ä".
TEST(EntryNameText, FallsBackToCodePage437ForInvalidUtf8) {
  EXPECT_EQ(entry_name_text("plain.txt"), "plain.txt");
  EXPECT_EQ(entry_name_text("gr\xc3\xbc\xc3\x9f" "e"), "grüße");
  EXPECT_EQ(entry_name_text("m\x84rchen.txt"), "märchen.txt");
  EXPECT_EQ(entry_name_text("\x81\x94\x8e\xe1"), "üöÄß");
}

}  // namespace
}  // namespace forge::install
