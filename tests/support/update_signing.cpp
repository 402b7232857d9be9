#include "support/update_signing.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <span>
#include <vector>

#include "common/digest.hpp"
#include "common/json.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace forge::test {

namespace {

// Runs a program (looked up in PATH) with standard input and output on /dev/null; its exit status.
int run_quietly(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string base64_text(std::string_view bytes) {
  return base64(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

SigningKey make_signing_key(const std::filesystem::path& dir, std::string_view name) {
  SigningKey key;
  key.public_file = dir / (std::string(name) + ".pub");
  key.secret_file = dir / (std::string(name) + ".key");
  std::filesystem::create_directories(dir);
  EXPECT_EQ(run_quietly({"minisign", "-G", "-W", "-p", key.public_file.string(), "-s", key.secret_file.string()}), 0)
      << "minisign -G failed";
  key.public_base64 = base64_text(read_file(key.public_file));
  return key;
}

std::string sign_bytes(const SigningKey& key, std::string_view data, std::string_view trusted_comment, bool legacy) {
  static std::atomic<int> counter{0};
  const auto dir = key.secret_file.parent_path();
  const auto file = dir / ("signed-" + std::to_string(counter++) + ".bin");
  write_file(file, data);
  const auto sig = file.string() + ".minisig";
  std::vector<std::string> args = {"minisign", "-S", "-s", key.secret_file.string(), "-m", file.string(),
                                   "-x", sig, "-t", std::string(trusted_comment)};
  if (legacy) args.push_back("-l");
  EXPECT_EQ(run_quietly(args), 0) << "minisign -S failed";
  return read_file(sig);
}

std::string update_manifest(std::string_view version, std::string_view url, std::string_view signature_file_text) {
  json::Writer w;
  w.begin_object();
  w.key("version");
  w.string(version);
  w.key("notes");
  w.string("Fehlerbehebungen");
  w.key("pub_date");
  w.string("2024-05-01T12:00:00Z");
  w.key("platforms");
  w.begin_object();
  w.key("linux-x86_64");
  w.begin_object();
  w.key("url");
  w.string(url);
  w.key("signature");
  w.string(base64_text(signature_file_text));
  w.end_object();
  w.end_object();
  w.end_object();
  return w.take();
}

}  // namespace forge::test
