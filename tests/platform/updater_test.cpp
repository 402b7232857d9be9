/*
 * Drives the updater against a local HTTPS test server that serves a signed manifest and a
 * package. It covers the check for a newer version, a download with progress reports, rejected
 * signatures, including the version named in the signature comment, refusals before any request,
 * certificate checks, cancellation and installing. UpdaterTest builds a config that points at the
 * server, trusts its CA file and stages in a temporary folder; offer sets up the routes and
 * check_and_download runs a check followed by a download. InstallTest builds its updater without
 * any server.
 */
#include "platform/updater.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "self_update/host_adapter.hpp"
#include "support/https_server.hpp"
#include "support/temp_dir.hpp"
#include "support/update_signing.hpp"

namespace forge::test {
namespace {

using namespace std::chrono_literals;

// Manifest path on the test server; the tests count requests made to it.
constexpr const char* kManifestPath = "/launcher/latest.json";

class UpdaterTest : public testing::Test {
 public:
  // Builds a fresh config on each call, so a test can change its own copy before building. 0.2.0
  // is the running version that offered versions are compared with.
  platform::UpdaterConfig config() const {
    platform::UpdaterConfig c;
    c.settings.endpoints = {server.url(kManifestPath)};
    c.settings.pubkey = key.public_base64;
    c.current_version = "0.2.0";
    c.user_agent = "TolvaraForgeLauncher/0.2.0";
    // The test server's CA file, without which its certificate would not be trusted.
    c.ca_file = server.ca_file();
    c.staging_root = dir / "staging";
    return c;
  }
  // Builds a new Updater from config() on each call, so each check starts from the current routes.
  std::shared_ptr<platform::Updater> updater() const {
    auto u = platform::Updater::build(config());
    EXPECT_TRUE(u) << u.error();
    return *u;
  }
  // Serves `package` at /pkg and a manifest for `version` signed with `signer` and `comment`.
  void offer(const std::string& version, const std::string& package, const SigningKey& signer,
             const std::string& comment, std::string served = {}) {
    server.on("GET", kManifestPath,
              Resp::json(200, update_manifest(version, server.url("/pkg"), sign_bytes(signer, package, comment))));
    // The signature always covers package, so a non-empty served stands for bytes that changed
    // after signing.
    Resp r = Resp::text(200, served.empty() ? package : served, "application/octet-stream");
    // The body goes out in 1000-byte pieces, so the 4503-byte package takes several reads and
    // progress is reported more than once.
    r.piece_size = 1000;
    server.on("GET", "/pkg", r);
  }
  // The error is prefixed with "check: " when the check fails and reads "no update" when nothing
  // is offered, so callers can tell the stages apart.
  std::expected<std::string, std::string> check_and_download(std::vector<uint64_t>* chunks = nullptr,
                                                             std::optional<uint64_t>* total = nullptr) {
    auto u = updater();
    auto offered = u->check();
    if (!offered) return std::unexpected("check: " + offered.error());
    if (!*offered) return std::unexpected(std::string("no update"));
    // Both out-parameters are optional: each progress call appends its length and keeps the latest
    // total.
    return u->download(**offered, [&](uint64_t len, std::optional<uint64_t> t) {
      if (chunks) chunks->push_back(len);
      if (total) *total = t;
    });
  }

  TempDir dir;
  SigningKey key = make_signing_key(dir / "keys");
  // A second key, so a package signed by the wrong key can be offered.
  SigningKey other = make_signing_key(dir / "other");
  HttpsServer server;
  // 4500 filler bytes plus "end", 4503 in all.
  const std::string package = std::string(4500, 'p') + "end";
};

TEST_F(UpdaterTest, GoodPackageIsDownloadedWithProgressAndVerified) {
  offer("0.3.0", package, key, "timestamp:1\tfile:pkg\tversion:0.3.0");
  auto u = updater();
  auto offered = u->check();
  ASSERT_TRUE(offered) << offered.error();
  ASSERT_TRUE(offered->has_value());
  EXPECT_EQ((*offered)->version, "0.3.0");
  // The notes text comes from the manifest that update_manifest builds.
  EXPECT_EQ((*offered)->notes, "Fehlerbehebungen");
  EXPECT_EQ((*offered)->url, server.url("/pkg"));

  uint64_t sum = 0;
  std::optional<uint64_t> total;
  int calls = 0;
  auto bytes = u->download(**offered, [&](uint64_t len, std::optional<uint64_t> t) {
    sum += len;
    total = t;
    ++calls;
  });
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(*bytes, package);
  EXPECT_EQ(sum, package.size());
  // The server sends a length, so every progress call knows the total of 4503.
  EXPECT_EQ(total, std::optional<uint64_t>(package.size()));
  EXPECT_GE(calls, 2);
  const auto requests = server.requests_to("GET", kManifestPath);
  // check fetched the manifest once, and download did not fetch it again.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("User-Agent"), std::optional<std::string>("TolvaraForgeLauncher/0.2.0"));
}

TEST_F(UpdaterTest, DownloadsThatFailVerification) {
  struct Case {
    std::string name;
    std::function<void(UpdaterTest&)> serve;
    std::string error;
  };
  // Each serve call registers its routes again and replaces the previous case's, so all cases
  // share one server.
  const std::vector<Case> cases = {
      {"tampered package", [](UpdaterTest& t) { t.offer("0.3.0", t.package, t.key, "version:0.3.0", t.package + "!"); },
       "update signature rejected: the data does not match its signature"},
      {"another signer's key", [](UpdaterTest& t) { t.offer("0.3.0", t.package, t.other, "version:0.3.0"); },
       "update signature rejected: signed with key "},
      {"signed for another version", [](UpdaterTest& t) { t.offer("0.3.0", t.package, t.key, "version:0.2.9"); },
       "update signature rejected: signed for version 0.2.9, offered as 0.3.0"},
      {"signed without a version", [](UpdaterTest& t) { t.offer("0.3.0", t.package, t.key, "timestamp:1\tfile:pkg"); },
       "update signature rejected: signed version required, but the signature names none"},
      {"two versions", [](UpdaterTest& t) { t.offer("0.3.0", t.package, t.key, "version:0.3.0 version:0.4.0"); },
       "update signature rejected: the signature names more than one version"},
      {"version only as a prefix", [](UpdaterTest& t) { t.offer("0.3.0", t.package, t.key, "version:0.3.0-rc.1"); },
       "update signature rejected: signed for version 0.3.0-rc.1, offered as 0.3.0"},
      {"package not found",
       [](UpdaterTest& t) {
         t.offer("0.3.0", t.package, t.key, "version:0.3.0");
         // Registering /pkg again after offer replaces the package route with a 404.
         t.server.on("GET", "/pkg", Resp::text(404, "gone"));
       },
       "HTTP status client error (404 Not Found)"},
      {"broken transfer",
       [](UpdaterTest& t) {
         t.offer("0.3.0", t.package, t.key, "version:0.3.0");
         Resp r = Resp::text(200, t.package, "application/octet-stream");
         // cut_after drops the connection after 100 bytes, which gives a read error rather than a
         // short body.
         r.cut_after = 100;
         t.server.on("GET", "/pkg", r);
       },
       "error reading response body"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.serve(*this);
    auto result = check_and_download();
    ASSERT_FALSE(result);
    // Matched as a substring, since messages can carry more context around the expected text.
    EXPECT_NE(result.error().find(c.error), std::string::npos) << result.error();
  }
}

TEST_F(UpdaterTest, ChecksThatOfferNothingOrFail) {
  // One valid signature in every manifest, so each case passes or fails only on the field it
  // changes.
  const std::string sig = sign_bytes(key, package, "version:0.3.0");
  struct Case {
    std::string name;
    Resp answer;
    std::optional<std::string> error;  // nullopt: no update
  };
  const std::vector<Case> cases = {
      {"204", Resp{.status = 204}, std::nullopt},
      {"same version", Resp::json(200, update_manifest("0.2.0", server.url("/pkg"), sig)), std::nullopt},
      {"older version", Resp::json(200, update_manifest("0.1.9", server.url("/pkg"), sig)), std::nullopt},
      {"pre-release of the running version", Resp::json(200, update_manifest("0.2.0-rc.1", server.url("/pkg"), sig)),
       std::nullopt},
      {"older version with an http address", Resp::json(200, update_manifest("0.1.0", "http://127.0.0.1/pkg", sig)),
       std::nullopt},
      {"http package address", Resp::json(200, update_manifest("0.3.0", "http://127.0.0.1/pkg", sig)),
       "the update package address is not an https address: http://127.0.0.1/pkg"},
      {"server error", Resp::text(500, "down"), "HTTP status server error (500 Internal Server Error)"},
      {"not JSON", Resp::json(200, "<html>"), "the update manifest is invalid: "},
      {"bad version", Resp::json(200, update_manifest("v0.3.0", server.url("/pkg"), sig)),
       "the update manifest's version is invalid semantic version: \"v0.3.0\""},
      {"no package for this platform",
       Resp::json(200, R"({"version":"0.3.0","platforms":{"windows-x86_64":{"url":"https://x/y","signature":"AA=="}}})"),
       "the update manifest offers no package for linux-x86_64"},
      {"signature not Base64",
       Resp::json(200, R"({"version":"0.3.0","platforms":{"linux-x86_64":{"url":"https://x/y","signature":"%%"}}})"),
       "the update package's signature is not valid Base64"},
      {"bad pub_date",
       Resp::json(200,
                  R"({"version":"0.3.0","pub_date":"yesterday","platforms":{"linux-x86_64":{"url":"https://x/y","signature":"AA=="}}})"),
       "the update manifest's pub_date is not an RFC 3339 time: yesterday"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.on("GET", kManifestPath, c.answer);
    auto result = updater()->check();
    if (!c.error) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_FALSE(result->has_value());
    } else {
      ASSERT_FALSE(result);
      EXPECT_NE(result.error().find(*c.error), std::string::npos) << result.error();
    }
  }

  // A newer pre-release is offered.
  server.on("GET", kManifestPath, Resp::json(200, update_manifest("0.2.1-rc.1", server.url("/pkg"), sig)));
  // 0.2.1-rc.1 is newer than 0.2.0 because its patch number is higher; the pre-release tag only
  // orders versions that share the same core.
  auto pre = updater()->check();
  ASSERT_TRUE(pre && pre->has_value());
  EXPECT_EQ((*pre)->version, "0.2.1-rc.1");
}

TEST_F(UpdaterTest, NoRequestWithoutAUsableKeyOrHttpsEndpoint) {
  // An empty key and a Base64 text that is not a usable key.
  for (const std::string& key_text : {std::string(""), std::string("bm90IGEga2V5")}) {
    platform::UpdaterConfig c = config();
    c.settings.pubkey = key_text;
    // Problems with the key come back from the host adapter's check with an "updater:" prefix.
    auto adapter = self_update::make_host_updater(c);
    auto result = adapter->check({});
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with(key_text.empty() ? "updater: no update public key is configured"
                                                            : "updater: the update public key is malformed"))
        << result.error();
  }
  platform::UpdaterConfig plain = config();
  plain.settings.endpoints = {"http://127.0.0.1:1/launcher/latest.json"};
  // An http endpoint is refused when the updater is built, before any request.
  EXPECT_EQ(platform::Updater::build(plain).error(),
            "updater: the update endpoint is not an https address: http://127.0.0.1:1/launcher/latest.json");
  // None of these refusals reached the server.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(UpdaterTest, CertificatesAreChecked) {
  // This server uses a new CA that the config's CA file does not cover, so the TLS handshake
  // fails.
  HttpsServer stranger(ServerOptions{.ca = TestCa::create()});
  stranger.on("GET", kManifestPath, Resp{.status = 204});
  platform::UpdaterConfig c = config();
  c.settings.endpoints = {stranger.url(kManifestPath)};
  // build succeeds because the endpoint is https; the failure comes only when the request is sent.
  auto result = platform::Updater::build(c).value()->check();
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("error sending request"), std::string::npos) << result.error();
}

TEST_F(UpdaterTest, DownloadStopsWhenCancelledEvenWithoutData) {
  offer("0.3.0", package, key, "version:0.3.0");
  Resp silent = Resp::text(200, package);
  // The response headers are held back for 10 s, so no byte arrives before the cancel.
  silent.head_delay = 10s;
  server.on("GET", "/pkg", silent);
  auto u = updater();
  auto offered = u->check();
  ASSERT_TRUE(offered && offered->has_value());
  const auto start = std::chrono::steady_clock::now();
  // No progress callback is given. The cancel predicate turns true after 200 ms, and the download
  // has to check it while it is still waiting for the headers.
  auto result = u->download(**offered, {}, [&] { return std::chrono::steady_clock::now() - start > 200ms; });
  ASSERT_FALSE(result);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 6s);  // well before the 10 s head
}

// Installing needs no server: a fixture without one keeps the process single-threaded for the
// forked child that the install ends.
class InstallTest : public testing::Test {
 public:
  // The staging folder is made up front; the tests list its contents afterwards.
  void SetUp() override { std::filesystem::create_directories(dir / "staging"); }
  std::shared_ptr<platform::Updater> updater() const {
    platform::UpdaterConfig c;
    // An https endpoint, so build accepts the config.
    c.settings.endpoints = {"https://127.0.0.1:1/launcher/latest.json"};
    c.settings.pubkey = key.public_base64;
    c.current_version = "0.2.0";
    c.staging_root = dir / "staging";
    return platform::Updater::build(c).value();
  }
  TempDir dir;
  SigningKey key = make_signing_key(dir / "keys");
};

// The installer fixture: a script that records its arguments and working folder.
std::string recording_installer(const std::filesystem::path& marker) {
  // Writes the argument count, each argument and the working folder, one per line, to a .tmp file
  // and then renames it, so the polling reader never sees a partly written marker.
  return "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" \"$PWD\" > '" + marker.string() + ".tmp' && mv '" + marker.string() +
         ".tmp' '" + marker.string() + "'\n";
}

TEST_F(InstallTest, InstallStartsTheVerifiedInstallerAndEndsTheProcess) {
  const auto marker = dir / "installer-ran";
  const std::string installer = recording_installer(marker);
  platform::UpdateOffer offer;
  offer.version = "0.3.0";
  offer.url = "https://127.0.0.1/pkg";
  // The signature covers the script itself, so install checks the exact bytes it writes.
  offer.signature = sign_bytes(key, installer, "version:0.3.0");
  auto u = updater();

  // The fast style forks without starting the binary again, so the child keeps u; the fixture has
  // no server threads to lose in the fork.
  GTEST_FLAG_SET(death_test_style, "fast");
  // A successful install ends the child with code 0; reaching _Exit(3) means install returned, and
  // the expectation fails.
  EXPECT_EXIT(
      {
        auto result = u->install(offer, installer);
        std::fprintf(stderr, "install returned: %s\n", result ? "success" : result.error().c_str());
        std::_Exit(3);
      },
      testing::ExitedWithCode(0), "");

  // The installer runs on after the child has ended, so this polls for its marker for up to 5 s
  // (500 × 10 ms).
  for (int i = 0; i < 500 && !std::filesystem::exists(marker); ++i) std::this_thread::sleep_for(10ms);
  const std::string ran = read_file(marker);
  std::vector<std::filesystem::path> folders;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "staging")) folders.push_back(entry.path());
  ASSERT_EQ(folders.size(), 1u);
  // One argument, --passive, and the installer runs with its own staging subfolder as the working
  // folder.
  EXPECT_EQ(ran, "1\n--passive\n" + folders[0].string() + "\n");

  struct stat folder_stat {}, file_stat {};
  ASSERT_EQ(::stat(folders[0].c_str(), &folder_stat), 0);
  ASSERT_EQ(::stat((folders[0] / "tolvara-forge-installer").c_str(), &file_stat), 0);
  // Both the folder and the installer are owner-only, 0700.
  EXPECT_EQ(folder_stat.st_mode & 07777, 0700u);
  EXPECT_EQ(file_stat.st_mode & 07777, 0700u);
  EXPECT_EQ(read_file(folders[0] / "tolvara-forge-installer"), installer);
}

TEST_F(InstallTest, InstallFailuresReturnWithoutEndingTheProcess) {
  auto u = updater();
  platform::UpdateOffer offer;
  offer.version = "0.3.0";

  // Bytes that differ from the verified download never reach the disk.
  const std::string installer = recording_installer(dir / "never");
  offer.signature = sign_bytes(key, installer, "version:0.3.0");
  // The appended "# more" makes the bytes differ from what was signed.
  auto tampered = u->install(offer, installer + "# more");
  ASSERT_FALSE(tampered);
  EXPECT_EQ(tampered.error(), "update signature rejected: the data does not match its signature");
  // The staging folder is either absent or empty.
  EXPECT_FALSE(std::filesystem::exists(dir / "staging") && !std::filesystem::is_empty(dir / "staging"));

  // A verified file that is no program: the start fails and its folder is removed.
  const std::string not_a_program = "no shebang, no ELF header";
  offer.signature = sign_bytes(key, not_a_program, "version:0.3.0");
  // The bytes pass the signature check but are no executable format, so exec fails with ENOEXEC,
  // which is 8 on Linux.
  auto refused = u->install(offer, not_a_program);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the installer could not be started: Exec format error (os error 8)");
  // The folder made for this attempt is removed again.
  EXPECT_TRUE(std::filesystem::is_empty(dir / "staging"));
}

}  // namespace
}  // namespace forge::test
