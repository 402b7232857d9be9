#include "common/files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace {

using namespace forge;
namespace fs = std::filesystem;

TEST(Files, ReadFile) {
  test::TempDir dir;
  const std::string content = std::string("a\0b\r\n", 5) + std::string(200'000, 'x');
  test::write_file(dir / "f.json", content);
  EXPECT_EQ(files::read_file(dir / "f.json"), content);
  test::write_file(dir / "empty.json", "");
  EXPECT_EQ(files::read_file(dir / "empty.json"), "");
  EXPECT_EQ(files::read_file(dir / "missing.json"), std::nullopt);
  EXPECT_EQ(files::read_file(dir.path()), std::nullopt);  // a folder cannot be read as a file
}

TEST(Files, WriteAtomicReplacesTheTarget) {
  test::TempDir dir;
  const fs::path target = dir / "installs.json";
  ASSERT_TRUE(files::write_atomic(target, "first, longer text"));
  EXPECT_EQ(test::read_file(target), "first, longer text");
  ASSERT_TRUE(files::write_atomic(target, "[]"));
  EXPECT_EQ(test::read_file(target), "[]");
  EXPECT_FALSE(fs::exists(dir / "installs.json.tmp"));

  // A stale temporary file from an earlier failed save is truncated, not appended to.
  test::write_file(dir / "installs.json.tmp", "stale stale stale stale");
  ASSERT_TRUE(files::write_atomic(target, "{}"));
  EXPECT_EQ(test::read_file(target), "{}");
}

TEST(Files, WriteAtomicFailures) {
  test::TempDir dir;

  // The rename fails when the target is a folder that holds something; the temporary file stays.
  const fs::path target = dir / "queue.json";
  test::write_file(target / "inside", "x");
  const auto r = files::write_atomic(target, "[1]");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Dateifehler: ")) << r.error();
  EXPECT_EQ(test::read_file(dir / "queue.json.tmp"), "[1]");
  EXPECT_TRUE(fs::is_directory(target));

  // No folder is created for the target.
  const auto missing = files::write_atomic(dir / "nope" / "current.json", "{}");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Dateifehler: ")) << missing.error();
  EXPECT_FALSE(fs::exists(dir / "nope"));
}

TEST(Files, ConcurrentSavesOfOneTargetLeaveOneWholeText) {
  test::TempDir dir;
  const fs::path target = dir / "catalog-cache.json";
  constexpr int kWriters = 8;
  constexpr int kRounds = 25;
  std::vector<std::string> texts;
  for (int i = 0; i < kWriters; ++i) texts.push_back(std::string(100'000 + i * 7919, static_cast<char>('a' + i)));

  std::vector<std::string> failures(kWriters);
  std::vector<std::thread> threads;
  for (int i = 0; i < kWriters; ++i) {
    threads.emplace_back([&, i] {
      // Each thread names the target in its own way; the lock is per file, not per spelling.
      const fs::path mine = i % 2 == 0 ? target : dir / "." / "catalog-cache.json";
      for (int round = 0; round < kRounds; ++round) {
        if (auto r = files::write_atomic(mine, texts[i]); !r) failures[i] = r.error();
      }
    });
  }
  // Meanwhile a reader must only ever see one complete text.
  bool partial = false;
  for (int n = 0; n < 200; ++n) {
    const auto seen = files::read_file(target);
    if (!seen) continue;
    if (std::find(texts.begin(), texts.end(), *seen) == texts.end()) partial = true;
  }
  for (auto& t : threads) t.join();
  for (const auto& f : failures) EXPECT_EQ(f, "");
  EXPECT_FALSE(partial);
  const auto final_text = files::read_file(target);
  ASSERT_TRUE(final_text);
  EXPECT_NE(std::find(texts.begin(), texts.end(), *final_text), texts.end());
}

TEST(Files, CreateDirs) {
  test::TempDir dir;
  ASSERT_TRUE(files::create_dirs(dir / "a" / "b" / "c"));
  EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
  EXPECT_TRUE(files::create_dirs(dir / "a" / "b"));  // already there
  test::write_file(dir / "file", "x");
  const auto r = files::create_dirs(dir / "file" / "sub");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Dateifehler: ")) << r.error();
}

}  // namespace
