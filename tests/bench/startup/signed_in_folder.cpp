/*
 * Builds one data folder in which the demo account is signed in, the catalog refreshed, one game
 * claimed and installed and a sync done, by driving the test executable through its bridge. Each
 * start then gets a hard-linked copy of that folder, plus a refresh token fresh from the shop's
 * password grant saved in the keyring. make runs its steps in a fixed order and stops at the first
 * failure, adding the launcher's log to the error. copy_for_start copies share_, so it only works
 * on a folder that make returned.
 */
#include "bench/startup/signed_in_folder.hpp"

#include <httplib.h>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "bench/startup/common.hpp"
#include "bench/startup/process_tree.hpp"
#include "forge/build_settings.hpp"
#include "platform/credential_store.hpp"
#include "support/bridge_client.hpp"
#include "support/child_process.hpp"
#include "support/local_shop.hpp"

namespace forge::bench {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr const char* kEmail = "demo@tolvara.test";
constexpr const char* kPassword = "tolvara-demo";
constexpr const char* kGame = "sternenfall";

// A refresh token of a new session of the demo account, from the shop's password grant.
std::expected<std::string, std::string> sign_in_at_shop() {
  // Talks TLS to the local shop on its build port and checks the shop's certificate against the
  // test CA.
  httplib::SSLClient client("127.0.0.1", test::LocalShop::build_port());
  client.set_ca_cert_path(build::test_ca_file);
  client.enable_server_certificate_verification(true);
  auto r = client.Post("/auth/v1/token?grant_type=password", {{"apikey", build::service_key}},
                       json{{"email", kEmail}, {"password", kPassword}}.dump(), "application/json");
  // No response at all, for example a refused connection or a failed handshake, gives the
  // transport error.
  if (!r) return std::unexpected("the shop's sign-in failed: " + httplib::to_string(r.error()));
  // Parsing without exceptions turns a body that is not JSON into a discarded value. contains()
  // finds nothing in it, so the check below reports the raw body.
  const json answer = json::parse(r->body, nullptr, false);
  if (r->status != 200 || !answer.contains("refresh_token"))
    return std::unexpected(fmt::format("the shop's sign-in answered {}: {}", r->status, r->body));
  return answer["refresh_token"].get<std::string>();
}

}  // namespace

std::expected<SignedInFolder, std::string> SignedInFolder::make(const fs::path& root) {
  const auto env = start_folders(root);
  test::ChildProcess launcher({test_executable().string()}, root / "launcher.log", env);
  if (!launcher.started()) return std::unexpected("the test executable could not be started");
  const TreeEnd end(launcher);
  // The socket lies under the run folder named by kIdentifier inside root. The launcher gets up to
  // 60 s to open it.
  auto connected = test::BridgeClient::connect(root / "run" / kIdentifier / "test-bridge.sock", 60s);
  if (!connected) return std::unexpected("no test bridge: " + connected.error() + "\n" + launcher.log_text());
  test::BridgeClient& bridge = **connected;
  // The catalog first: a game can be claimed only once the launcher knows it.
  const std::vector<std::pair<std::string, json>> steps{
      {"wait_for_startup", json::object()},
      {"get_catalog", {{"refresh", true}}},
      {"login", {{"email", kEmail}, {"password", kPassword}}},
      {"claim_game", {{"gameId", kGame}}},
      {"install_game", {{"gameId", kGame}}},
      {"sync_now", json::object()},
  };
  // Each step waits up to 300 s for its answer. A transport failure and a refusal both end make,
  // each with the launcher's log appended.
  for (const auto& [command, args] : steps) {
    auto answer = bridge.call("main", command, args, 300s);
    if (!answer) return std::unexpected(fmt::format("{}: {}\n{}", command, answer.error(), launcher.log_text()));
    if (!answer->ok) return std::unexpected(fmt::format("{} was refused: {}\n{}", command, answer->error, launcher.log_text()));
  }
  // Only the share folder is kept. The run folder and the log under root play no part in later
  // starts.
  return SignedInFolder(root / "share");
}

std::expected<std::vector<std::string>, std::string> SignedInFolder::copy_for_start(const fs::path& root) const {
  // The environment for root's folders is taken before the copy, and it is what the caller
  // receives.
  const auto env = start_folders(root);
  // Hard links: the launcher replaces its files whole (a new file moved over the old), so the
  // copy's changes never reach this folder.
  std::error_code ec;
  // Hard links need root on the same file system as share_. Any failure, including an existing
  // target, lands in ec and ends the call.
  fs::copy(share_, root / "share", fs::copy_options::recursive | fs::copy_options::create_hard_links, ec);
  if (ec) return std::unexpected(fmt::format("cannot copy {}: {}", share_.string(), ec.message()));
  // Every copy gets its own new token, even though the folders are identical.
  auto token = sign_in_at_shop();
  if (!token) return std::unexpected(token.error());
  if (auto saved = platform::make_credential_store(kIdentifier)->save(*token); !saved)
    return std::unexpected("the keyring: " + saved.error());
  return env;
}

}  // namespace forge::bench
