/*
 * Checks the install-attempt record from three sides. read_install_attempt must accept only a
 * complete, well-formed record and yield nullopt for anything else. save_install_attempt must
 * write the compact form into the existing file and report failures on stderr.
 * next_install_attempt must apply the counting rule. Each test uses its own TempDir, so no two
 * tests share files.
 */
#include "self_update/attempt.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/temp_dir.hpp"

namespace forge::test {
namespace {

using self_update::InstallAttempt;

// The reader must accept surrounding whitespace, any key order, unknown keys with nested values,
// and a three-element array form. It must refuse negative numbers, attempts above 4294967295, last
// above 18446744073709551615, a number with a decimal point, a trailing comma or trailing text, a
// missing or repeated key, a version that is not a string, and truncated input.
TEST(InstallAttemptFile, ReadsOnlyAWholeValidRecord) {
  struct Case {
    std::string content;
    std::optional<InstallAttempt> expected;
  };
  const std::vector<Case> cases = {
      {R"({"version":"0.3.0","attempts":2,"last":1700000000})", InstallAttempt{"0.3.0", 2, 1700000000}},
      {" \t\r\n{\"last\":5,\"version\":\"v\",\"attempts\":0}\n ", InstallAttempt{"v", 0, 5}},
      {R"({"version":"0.3.0","extra":[1,{"x":null}],"attempts":1,"last":0})", InstallAttempt{"0.3.0", 1, 0}},
      {R"(["0.3.0",3,18446744073709551615])", InstallAttempt{"0.3.0", 3, 18446744073709551615u}},
      {R"({"version":"0.3.0","attempts":4294967295,"last":1})", InstallAttempt{"0.3.0", 4294967295u, 1}},
      {"", std::nullopt},
      {R"({"version":"0.3.0","attempts":-1,"last":1})", std::nullopt},
      {R"({"version":"0.3.0","attempts":4294967296,"last":1})", std::nullopt},
      {R"({"version":"0.3.0","attempts":1,"last":18446744073709551616})", std::nullopt},
      {R"({"version":"0.3.0","attempts":1,"last":-1})", std::nullopt},
      {R"({"version":"0.3.0","attempts":1.0,"last":1})", std::nullopt},
      {R"({"version":"0.3.0","attempts":1,"last":1,})", std::nullopt},
      {R"({"version":"0.3.0","attempts":1,"last":1} x)", std::nullopt},
      {R"({"version":"0.3.0","attempts":1})", std::nullopt},
      {R"({"version":"0.3.0","version":"0.3.1","attempts":1,"last":1})", std::nullopt},
      {R"({"version":3,"attempts":1,"last":1})", std::nullopt},
      {R"({"version":null,"attempts":1,"last":1})", std::nullopt},
      {"null", std::nullopt},
      {R"({"version":"0.3.0","attempts":1,"last":1)", std::nullopt},
  };
  TempDir dir;
  // The same file is rewritten for every case, so each read sees only that case's content;
  // SCOPED_TRACE names the content that failed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    write_file(dir / "update-attempt.json", c.content);
    EXPECT_EQ(self_update::read_install_attempt(dir / "update-attempt.json"), c.expected);
  }
  // A missing file and an absent path both read as no record rather than as an error.
  EXPECT_EQ(self_update::read_install_attempt(dir / "missing.json"), std::nullopt);
  EXPECT_EQ(self_update::read_install_attempt(std::nullopt), std::nullopt);
}

TEST(InstallAttemptFile, SavesTheCompactFormInPlace) {
  TempDir dir;
  const auto path = dir / "update-attempt.json";
  // The old content has an extra key and trailing spaces, so an exact match afterwards shows the
  // whole file was replaced, not merged or partly overwritten.
  write_file(path, R"({"version":"0.3.0","attempts":1,"last":1,"extra":true}   )");
  // A second name for the same file sees the new content only if the file is rewritten in place.
  ASSERT_EQ(::link(path.c_str(), (dir / "alias").c_str()), 0);

  // Capturing stderr shows that a successful save prints nothing.
  testing::internal::CaptureStderr();
  self_update::save_install_attempt(path, {"0.3.0 \"beta\"", 2, 1700000000});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The quotes inside the version must come out escaped in the saved JSON.
  const std::string expected = R"({"version":"0.3.0 \"beta\"","attempts":2,"last":1700000000})";
  EXPECT_EQ(read_file(path), expected);
  EXPECT_EQ(read_file(dir / "alias"), expected);
  EXPECT_FALSE(std::filesystem::exists(dir / "update-attempt.json.tmp"));
}

TEST(InstallAttemptFile, SaveRecreatesAMissingDataFolder) {
  TempDir dir;
  // Two folder levels are missing, so the save has to create both before it can write.
  const auto path = dir / "gone" / "deeper" / "update-attempt.json";
  self_update::save_install_attempt(path, {"1.0.0", 1, 7});
  EXPECT_EQ(read_file(path), R"({"version":"1.0.0","attempts":1,"last":7})");
  self_update::save_install_attempt(std::nullopt, {"1.0.0", 1, 7});  // no path: nothing at all
}

TEST(InstallAttemptFile, FailedSaveIsPrinted) {
  TempDir dir;
  // A folder in the file's place cannot be opened for writing (not even by root).
  const auto path = dir / "update-attempt.json";
  std::filesystem::create_directory(path);
  testing::internal::CaptureStderr();
  self_update::save_install_attempt(path, {"0.3.0", 1, 1});
  // A failure is reported as one stderr line carrying the system's error text and number.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "update attempt not saved: Is a directory (os error 21)\n");

  // A file where the parent folder should be.
  write_file(dir / "file", "x");
  testing::internal::CaptureStderr();
  // Here the parent path runs through a regular file, so the folder cannot be created. Only the
  // prefix is checked, and the blocking file must stay untouched.
  self_update::save_install_attempt(dir / "file" / "update-attempt.json", {"0.3.0", 1, 1});
  EXPECT_TRUE(testing::internal::GetCapturedStderr().starts_with("update attempt not saved: "));
  EXPECT_EQ(read_file(dir / "file"), "x");
}

// The count restarts at 1 when there is no record or the version differs, and versions compare
// case-sensitively. The same version adds one, but the count stays at 4294967295 instead of
// wrapping. last always becomes the given time, 9.
TEST(InstallAttemptFile, CountingRule) {
  using self_update::next_install_attempt;
  EXPECT_EQ(next_install_attempt(std::nullopt, "0.3.0", 9), (InstallAttempt{"0.3.0", 1, 9}));
  EXPECT_EQ(next_install_attempt(InstallAttempt{"A", 5, 1}, "B", 9), (InstallAttempt{"B", 1, 9}));
  EXPECT_EQ(next_install_attempt(InstallAttempt{"0.3.0", 1, 1}, "0.3.0", 9), (InstallAttempt{"0.3.0", 2, 9}));
  EXPECT_EQ(next_install_attempt(InstallAttempt{"0.3.0-Beta", 1, 1}, "0.3.0-beta", 9),
            (InstallAttempt{"0.3.0-beta", 1, 9}));
  EXPECT_EQ(next_install_attempt(InstallAttempt{"0.3.0", 4294967295u, 1}, "0.3.0", 9),
            (InstallAttempt{"0.3.0", 4294967295u, 9}));
}

}  // namespace
}  // namespace forge::test
