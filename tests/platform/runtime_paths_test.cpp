/*
 * Tests the Linux path helpers. ensure_private_dir creates a folder or tightens it to mode 0700,
 * and refuses links, files and folders owned by another user. runtime_dir puts an app folder under
 * XDG_RUNTIME_DIR or falls back to /tmp. The file also covers user_data_home and the https-only
 * opener. EnvVar sets a variable for one block and restores it afterwards, so each case sees only
 * its own values.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/linux/paths.hpp"
#include "platform/linux/runtime_dir.hpp"
#include "support/temp_dir.hpp"

namespace {

using forge::platform::ensure_private_dir;

// lstat reads a link itself rather than its target. Masking keeps only the permission bits, so a
// directory mode of 040700 gives 0700.
mode_t mode_of(const std::filesystem::path& p) {
  struct stat st{};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// Sets an environment variable for the scope of a test and puts the old value back.
class EnvVar {
 public:
  // A null value unsets the variable for the scope instead of setting it.
  EnvVar(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv, which may replace the string getenv pointed to.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~EnvVar() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object. The tests pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(RuntimeDir, PrivateFolderIsCreatedOrTightened) {
  forge::test::TempDir dir;
  auto fresh = dir / "fresh";
  ASSERT_TRUE(ensure_private_dir(fresh));
  EXPECT_EQ(mode_of(fresh), 0700u);

  auto loose = dir / "loose";
  std::filesystem::create_directory(loose);
  ::chmod(loose.c_str(), 0777);
  ASSERT_TRUE(ensure_private_dir(loose));
  EXPECT_EQ(mode_of(loose), 0700u);
}

TEST(RuntimeDir, LinksFilesAndForeignFoldersAreRefused) {
  forge::test::TempDir dir;
  std::filesystem::create_directory(dir / "target");
  std::filesystem::create_directory_symlink(dir / "target", dir / "link");
  forge::test::write_file(dir / "file", "x");
  for (const char* name : {"link", "file"}) {
    auto result = ensure_private_dir(dir / name);
    EXPECT_FALSE(result) << name;
  }
  // Handing a folder to another user needs root, so this case only runs as root.
  if (::getuid() == 0) {
    auto foreign = dir / "foreign";
    std::filesystem::create_directory(foreign);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    auto result = ensure_private_dir(foreign);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("gehört einem anderen Benutzer"), std::string::npos);
  }
}

TEST(RuntimeDir, SessionFolderOrTmpFallback) {
  forge::test::TempDir dir;
  {
    EnvVar runtime("XDG_RUNTIME_DIR", dir.path().c_str());
    auto path = forge::platform::runtime_dir("de.tolvaraforge.test");
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, dir / "de.tolvaraforge.test");
    EXPECT_EQ(mode_of(*path), 0700u);
  }
  {
    EnvVar runtime("XDG_RUNTIME_DIR", nullptr);
    const std::string id = "de.tolvaraforge.test-" + std::to_string(::getpid());
    auto path = forge::platform::runtime_dir(id);
    ASSERT_TRUE(path) << path.error();
    // Without XDG_RUNTIME_DIR the folder is /tmp/<id>-<uid>. The pid in the id keeps each run's
    // folder separate, and the folder is removed afterwards.
    EXPECT_EQ(*path, std::filesystem::path("/tmp") / (id + "-" + std::to_string(::getuid())));
    std::filesystem::remove(*path);
  }
}

TEST(DataHome, XdgOrHome) {
  {
    EnvVar xdg("XDG_DATA_HOME", "/data/home");
    EXPECT_EQ(forge::platform::user_data_home().value(), "/data/home");
  }
  {
    // A relative XDG_DATA_HOME is ignored, and the result falls back to HOME followed by
    // .local/share.
    EnvVar xdg("XDG_DATA_HOME", "relative/ignored");
    EnvVar home("HOME", "/home/spieler");
    EXPECT_EQ(forge::platform::user_data_home().value(), "/home/spieler/.local/share");
  }
}

TEST(Opener, OnlyHttpsAddressesLeaveTheProgram) {
  using forge::platform::is_https_url;
  // The scheme matches in any case, and an IP address with a port counts as a host.
  for (const char* ok : {"https://tolvara.example/reset", "HTTPS://tolvara.example/signup?a=b", "https://127.0.0.1:8443/x"})
    EXPECT_TRUE(is_https_url(ok)) << ok;
  // Refused: other schemes, an empty or missing host, a blank in the host, a trailing newline, an
  // option-like word and empty text.
  for (const char* bad : {"http://tolvara.example/", "file:///etc/passwd", "javascript:alert(1)", "https://",
                          "https:///pfad", "https://a b/", "https://x.example/\n", "--help", ""})
    EXPECT_FALSE(is_https_url(bad)) << bad;
  // The refusal comes back as an error that quotes the address.
  auto refused = forge::platform::open_https_url("file:///etc/passwd");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Nur https-Adressen werden geöffnet: file:///etc/passwd");
}

}  // namespace
