// Writes into a confined folder never leave it, whatever links stand in the way.
#include "platform/file.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace forge::platform {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// create_file creates the missing folders a and b on the way to c.txt.
TEST(ConfinedDir, CreatesFoldersAndFilesBelowIt) {
  TempDir dir;
  fs::create_directories(dir / "root");
  auto root = ConfinedDir::open(dir / "root");
  ASSERT_TRUE(root) << root.error().message();
  const std::vector<std::string> path{"a", "b", "c.txt"};
  auto file = root->create_file(path);
  ASSERT_TRUE(file) << file.error().message();
  ASSERT_TRUE(file->write_all(std::string_view("abc")));
  ASSERT_TRUE(file->close());
  EXPECT_EQ(test::read_file(dir / "root/a/b/c.txt"), "abc");

  // An existing file is emptied, not appended to.
  auto again = root->create_file(path);
  ASSERT_TRUE(again);
  ASSERT_TRUE(again->write_all(std::string_view("x")));
  ASSERT_TRUE(again->close());
  EXPECT_EQ(test::read_file(dir / "root/a/b/c.txt"), "x");
}

// A link anywhere in the path, as a middle folder or as the final name, makes the call fail
// instead of writing through it.
TEST(ConfinedDir, NeverFollowsALink) {
  TempDir dir;
  fs::create_directories(dir / "root");
  fs::create_directories(dir / "outside");
  fs::create_directory_symlink(dir / "outside", dir / "root/linked");
  fs::create_symlink(dir / "outside/target.txt", dir / "root/file-link");
  auto root = ConfinedDir::open(dir / "root");
  ASSERT_TRUE(root);

  EXPECT_FALSE(root->create_file(std::vector<std::string>{"linked", "x.txt"}));
  EXPECT_FALSE(root->create_dirs(std::vector<std::string>{"linked", "sub"}));
  EXPECT_FALSE(root->create_file(std::vector<std::string>{"file-link"}));
  // The outside folder stays empty, so even the dangling file-link was not followed to create
  // target.txt.
  EXPECT_TRUE(fs::is_empty(dir / "outside"));
  EXPECT_FALSE(fs::exists(dir / "outside/target.txt"));

  // The folder itself must not be a link either.
  fs::create_directory_symlink(dir / "outside", dir / "root-link");
  EXPECT_FALSE(ConfinedDir::open(dir / "root-link"));
}

TEST(File, AppendsTruncatesAndSetsExactPermissions) {
  TempDir dir;
  const fs::path p = dir / "f.bin";
  {
    auto f = File::open(p, File::Mode::WriteAppend);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->write_all(std::string_view("123")));
  }
  {
    auto f = File::open(p, File::Mode::WriteAppend);
    ASSERT_TRUE(f->write_all(std::string_view("45")));
  }
  EXPECT_EQ(test::read_file(p), "12345");
  {
    auto f = File::open(p, File::Mode::WriteTruncate);
    ASSERT_TRUE(f->write_all(std::string_view("9")));
    // Permissions are set through the open file and checked with stat; masking with 07777 keeps
    // the permission, setuid, setgid and sticky bits, so 0755 must match exactly.
    ASSERT_TRUE(f->set_permissions(0755));
    ASSERT_TRUE(f->close());
  }
  EXPECT_EQ(test::read_file(p), "9");
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);

  // Opening a folder or a missing path for reading fails.
  auto folder = File::open(dir.path(), File::Mode::Read);
  EXPECT_FALSE(folder);
  EXPECT_FALSE(File::open(dir / "missing", File::Mode::Read));
}

}  // namespace
}  // namespace forge::platform
