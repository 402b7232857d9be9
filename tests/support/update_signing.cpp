/*
 * Wraps the minisign command-line tool to make key pairs and signature files in the key's folder,
 * and builds an update manifest that embeds a signature file as Base64. Every tool run goes
 * through run_minisign, which puts the program name in front, logs the output to a file and
 * records a test failure when the exit code is not 0.
 */
#include "support/update_signing.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <span>
#include <vector>

#include "common/digest.hpp"
#include "common/json.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace forge::test {

namespace {

// Runs the key tool to its end; a test fails, with what the tool printed, when it does not exit with 0.
void run_minisign(std::vector<std::string> args, const std::filesystem::path& log) {
  args.insert(args.begin(), "minisign");
  ChildProcess tool(std::move(args), log);
  EXPECT_EQ(tool.wait_exit_code(std::chrono::seconds(30)), 0) << tool.log_text();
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
  // -W makes the key without a password, so later signing runs need no input; the public key is
  // read back from disk only after the tool has written it.
  run_minisign({"-G", "-W", "-p", key.public_file.string(), "-s", key.secret_file.string()}, dir / (std::string(name) + ".keygen.log"));
  key.public_base64 = base64_text(read_file(key.public_file));
  return key;
}

std::string sign_bytes(const SigningKey& key, std::string_view data, std::string_view trusted_comment, bool legacy) {
  static std::atomic<int> counter{0};
  const auto dir = key.secret_file.parent_path();
  const auto file = dir / ("signed-" + std::to_string(counter++) + ".bin");
  write_file(file, data);
  const auto sig = file.string() + ".minisig";
  std::vector<std::string> args = {"-S", "-s", key.secret_file.string(), "-m", file.string(),
                                   "-x", sig, "-t", std::string(trusted_comment)};
  if (legacy) args.push_back("-l");
  run_minisign(std::move(args), file.string() + ".log");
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
  // The signature field holds the whole signature file text, Base64-encoded.
  w.string(base64_text(signature_file_text));
  w.end_object();
  w.end_object();
  w.end_object();
  return w.take();
}

}  // namespace forge::test
