// Starts the local shop on a free loopback port with its own data folder and drives every service
// with plain HTTPS requests: account service, catalog and releases, ranged downloads, engine build,
// update endpoint and the test switches.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <httplib.h>
#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "catalog/source.hpp"
#include "common/http.hpp"
#include "support/temp_dir.hpp"

// The environment of this program, which spawn copies whole into each child before adding the
// extra entries.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// Sent as the apikey header by account_get and account_post; tests pass a different key, or none,
// to see it refused.
constexpr const char* kKey = "tf_publishable_localshop_devkey_00000000000000";
// The shops sign this account in without any --user option for it; access_token() and
// expect_demo_claims use it.
constexpr const char* kDemoEmail = "demo@tolvara.test";
constexpr const char* kDemoPassword = "tolvara-demo";

// A peer that closes a TLS connection must not end the test program.
const bool sigpipe_ignored = [] {
  // With SIGPIPE ignored, a write to a closed socket fails with an error that the HTTP client can
  // report, instead of killing the process.
  signal(SIGPIPE, SIG_IGN);
  return true;
}();

// FORGE_BINARY_DIR comes from the build; the shop is expected as a built program beneath it.
fs::path shop_binary() { return fs::path(FORGE_BINARY_DIR) / "tools/local-shop/local-shop"; }

// Runs a program with its output in `log`; answers its process id. The program gets SIGTERM when
// this test program ends, so a failed test leaves no shop behind.
pid_t spawn(const std::vector<std::string>& args, const fs::path& log, const std::vector<std::string>& env_extra = {}) {
  // execvpe wants mutable char pointers, so the arguments are copied into strings that stay alive
  // until exec.
  std::vector<std::string> a = args;
  std::vector<char*> argv;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<std::string> e;
  // The child gets this program's whole environment with env_extra appended, for example a HOME
  // for the engine run.
  for (char** p = environ; *p; ++p) e.emplace_back(*p);
  e.insert(e.end(), env_extra.begin(), env_extra.end());
  std::vector<char*> envp;
  for (auto& s : e) envp.push_back(s.data());
  envp.push_back(nullptr);
  // Output and errors both append to the log, so a rerun at the same path adds to the old text
  // unless the caller removes it first, as run does. O_CLOEXEC keeps these descriptors out of
  // other children; the dup2 copies made in the child do not carry the flag. If either open fails,
  // -1 comes back before any fork; a failed fork also ends in -1.
  const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (out < 0 || in < 0) return -1;
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // PR_SET_PDEATHSIG only covers a parent that dies after the call, so the child checks that its
    // parent is still the process that forked it, and gives up with 127 otherwise.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    // 127 is also the exit code when exec fails, as a shell gives for a command it cannot run.
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(out);
  close(in);
  return pid;
}

// Waits for the process to end; answers its exit code, or nullopt when it is still running.
std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds limit) {
  // Polls with WNOHANG every 20 ms. A process ended by a signal reads as 128 plus the signal
  // number, as in a shell, so SIGKILL gives 137. A limit of 0 checks once. Once a process is
  // reaped its pid cannot be waited for again, which is why callers drop the pid after a result.
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
}

// SHA-512 gives 64 bytes, so the text is 128 lower-case hex digits, the width the sums file lines
// are checked against.
std::string sha512_hex(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha512(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < len; ++i) hex += fmt::format("{:02x}", md[i]);
  return hex;
}

std::string base64_decode(const std::string& text) {
  // EVP_DecodeBlock writes 3 bytes per 4 characters and counts padding as zero bytes, so each
  // trailing '=' is taken back off: "YQ==" decodes to 3 bytes, minus 2, leaving 1. Invalid text
  // gives an empty string.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return {};
  size_t len = static_cast<size_t>(n);
  for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it) --len;
  out.resize(len);
  return out;
}

// The entries of a zip archive held in memory, by name.
std::map<std::string, std::string> unzip(const std::string& archive) {
  std::map<std::string, std::string> out;
  zip_error_t error;
  zip_error_init(&error);
  // The final 0 leaves the buffer owned by archive. Once zip_open_from_source succeeds, the source
  // belongs to the archive handle and zip_close frees it, so it is freed by hand only when opening
  // fails.
  zip_source_t* src = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY, &error) : nullptr;
  if (!za) {
    if (src) zip_source_free(src);
    ADD_FAILURE() << "not a zip archive: " << zip_error_strerror(&error);
    zip_error_fini(&error);
    return out;
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
    zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
    // Each entry is read whole into a string of its stated size, and a short read is reported with
    // the entry's name. When two entries share a name, the map keeps the later one.
    std::string content(st.size, '\0');
    const zip_int64_t n = zip_fread(f, content.data(), st.size);
    EXPECT_EQ(n, static_cast<zip_int64_t>(st.size)) << st.name;
    zip_fclose(f);
    out[st.name] = std::move(content);
  }
  zip_close(za);
  zip_error_fini(&error);
  return out;
}

// One running shop; stopped with SIGTERM when the object goes.
class Shop {
 public:
  // Port 0 lets the shop pick a free port, which it writes into the ready file; the constructor
  // blocks until that file has content or the shop has ended.
  Shop(const fs::path& root, const fs::path& cache, std::vector<std::string> extra = {}) : root_(root) {
    fs::create_directories(root);
    std::vector<std::string> args{shop_binary().string(), "--data",  (root / "data").string(),
                                  "--keys",               (root / "keys").string(), "--cache", cache.string(),
                                  "--port",               "0",      "--ready-file", (root / "ready").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    // Without this, a ready file from an earlier shop with the same root, as after the restart in
    // the sync test, could be read before the new shop wrote its port.
    fs::remove(root / "ready");
    pid_ = spawn(args, log_path());
    if (pid_ < 0) throw std::runtime_error("local-shop could not be started");
    // The long limit leaves room for a first start that has to fill the shared cache.
    const auto until = std::chrono::steady_clock::now() + 300s;
    // The file can exist before the port is written into it, so an empty file still counts as not
    // ready.
    while (!fs::exists(root / "ready") || fs::file_size(root / "ready") == 0) {
      // A shop that ended early has already been reaped by wait_exit, so pid_ is cleared, and the
      // failure carries the exit code and the log.
      if (auto code = wait_exit(pid_, 0ms)) {
        pid_ = -1;
        throw std::runtime_error(fmt::format("local-shop ended with {}:\n{}", *code, log()));
      }
      if (std::chrono::steady_clock::now() > until) throw std::runtime_error("local-shop did not get ready:\n" + log());
      std::this_thread::sleep_for(50ms);
    }
    // stoi reads the leading digits of the file, so "41235\n" gives 41235.
    port_ = std::stoi(forge::test::read_file(root / "ready"));
  }
  ~Shop() { stop(); }
  Shop(const Shop&) = delete;
  Shop& operator=(const Shop&) = delete;

  // Sends SIGTERM and answers the exit code (nullopt when it did not end within `limit`).
  std::optional<int> stop(std::chrono::milliseconds limit = 10s) {
    // A second call answers nullopt without sending a signal. Only a graceful exit within limit
    // yields a code; a shop that needed SIGKILL answers nullopt, though it is still reaped for up
    // to 5 s.
    if (pid_ < 0) return std::nullopt;
    kill(pid_, SIGTERM);
    auto code = wait_exit(pid_, limit);
    if (!code) {
      kill(pid_, SIGKILL);
      wait_exit(pid_, 5s);
    }
    pid_ = -1;
    return code;
  }

  int port() const { return port_; }
  // The guard keeps a stopped shop (pid_ -1) from being signalled: kill with -1 or 0 would reach
  // many processes.
  void signal(int sig) const {
    if (pid_ > 0) kill(pid_, sig);
  }
  std::string origin() const { return fmt::format("https://127.0.0.1:{}", port_); }
  fs::path keys() const { return root_ / "keys"; }
  fs::path data() const { return root_ / "data"; }
  fs::path log_path() const { return root_ / "shop.log"; }
  std::string log() const { return forge::test::read_file(log_path()); }

  // Each call makes a fresh client, and so a connection of its own, which the parallel tests rely
  // on. The client trusts only the CA in the shop's keys folder and gives up after 5 s on
  // connecting and 30 s on a read.
  std::unique_ptr<httplib::SSLClient> client() const {
    auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", port_);
    c->set_ca_cert_path((keys() / "ca.pem").c_str());
    c->enable_server_certificate_verification(true);
    c->set_connection_timeout(5);
    c->set_read_timeout(30);
    return c;
  }

 private:
  fs::path root_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// Everything a test checks of a reply, copied out of the client's result so that it outlives the
// request.
struct Answer {
  int status = 0;
  std::string body;
  httplib::Headers headers;
  // Parsing without exceptions turns a body that is not JSON into a discarded value, so
  // comparisons fail instead of throwing.
  json json_body() const { return json::parse(body, nullptr, false); }
  // A missing header answers as the empty string, so checks compare text rather than fail on a
  // missing entry.
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// A transport failure is recorded as a test failure and answered as status 0 with an empty body,
// so the checks that follow fail with their own messages.
Answer to_answer(const httplib::Result& r) {
  if (!r) {
    ADD_FAILURE() << "request failed: " << httplib::to_string(r.error());
    return {};
  }
  return Answer{r->status, r->body, r->headers};
}

class LocalShopTest : public ::testing::Test {
 protected:
  // One shop serves the whole suite, started with a second user given as email:password:display
  // name; the sync test reads that display name back from the profile. The raw pointers let
  // TearDownTestSuite stop the shop before the folder it lives in is deleted.
  static void SetUpTestSuite() {
    dirs_ = new forge::test::TempDir();
    shop_ = new Shop(dirs_->path() / "main", cache(),
                     {"--quiet", "--user", "zweite@tolvara.test:zweites-passwort:Zweite"});
  }
  static void TearDownTestSuite() {
    delete shop_;
    delete dirs_;
  }

  // Built games and engine archive, shared by every test program run (the shop locks it while it builds).
  static fs::path cache() { return fs::path(FORGE_BINARY_DIR) / "local-shop-cache"; }
  // A name inside the suite's temporary folder; tests that start their own shop give it a root
  // here.
  static fs::path scratch(const std::string& name) { return dirs_->path() / name; }

  Answer get(const std::string& path, httplib::Headers headers = {}) const {
    return to_answer(shop_->client()->Get(path.c_str(), headers));
  }
  Answer account_get(const std::string& path, const std::string& token = {}) const {
    httplib::Headers h{{"apikey", kKey}};
    if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
    return get(path, h);
  }
  // An empty key leaves out the apikey header, which is how a missing key is tested. A null body
  // goes out as an empty body, the way the launcher sends sign-out.
  Answer account_post(const std::string& path, const json& body, const std::string& token = {},
                      const std::string& key = kKey) const {
    httplib::Headers h;
    if (!key.empty()) h.emplace("apikey", key);
    if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
    return to_answer(shop_->client()->Post(path.c_str(), h, body.is_null() ? std::string() : body.dump(),
                                           "application/json"));
  }
  Answer sign_in(const std::string& email, const std::string& password) const {
    return account_post("/auth/v1/token?grant_type=password", json{{"email", email}, {"password", password}});
  }
  // A failed sign-in is reported and gives an empty token, so the requests that use it fail too.
  std::string access_token(const std::string& email = kDemoEmail, const std::string& password = kDemoPassword) const {
    const Answer a = sign_in(email, password);
    EXPECT_EQ(a.status, 200) << a.body;
    return a.json_body().value("access_token", "");
  }
  Answer rpc(const std::string& name, const json& body, const std::string& token) const {
    return account_post("/rest/v1/rpc/" + name, body, token);
  }
  // repo is the part after tolvara/. The Accept header is the one the code host's releases
  // interface answers to.
  json release(const std::string& repo) const {
    const Answer a = get("/api/repos/tolvara/" + repo + "/releases/latest", {{"Accept", "application/vnd.github+json"}});
    EXPECT_EQ(a.status, 200) << repo;
    return a.json_body();
  }
  // Path part of a download address of this shop.
  std::string path_of(const std::string& url) const {
    // rfind at position 0 tests for a prefix. The answer keeps the leading slash, so it can go
    // straight to get().
    const std::string origin = shop_->origin();
    EXPECT_EQ(url.rfind(origin + "/", 0), 0u) << url;
    return url.substr(origin.size());
  }

  // Inline statics need no definition outside the class. They are set in SetUpTestSuite and
  // replaced by the restart in the sync test.
  static inline forge::test::TempDir* dirs_ = nullptr;
  static inline Shop* shop_ = nullptr;
};

// The wrong pairs cover a wrong password, an unknown address, and the second user's address with
// the demo password, so passwords are checked per user; all three must give the identical body.
TEST_F(LocalShopTest, PasswordGrantAnswersTokensAndRefusesWrongCredentialsAndKeys) {
  const Answer ok = sign_in(kDemoEmail, kDemoPassword);
  ASSERT_EQ(ok.status, 200) << ok.body;
  const json t = ok.json_body();
  EXPECT_EQ(t["token_type"], "bearer");
  EXPECT_EQ(t["expires_in"], 3600);
  EXPECT_FALSE(t["access_token"].get<std::string>().empty());
  EXPECT_FALSE(t["refresh_token"].get<std::string>().empty());
  EXPECT_EQ(t["user"]["email"], kDemoEmail);
  const std::string id = t["user"]["id"];
  // 36 characters with a hyphen at index 8 is the textual UUID layout 8-4-4-4-12.
  ASSERT_EQ(id.size(), 36u);
  EXPECT_EQ(id[8], '-');
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef-"), std::string::npos) << "lower-case hexadecimal: " << id;

  const json invalid{{"code", 400}, {"error_code", "invalid_credentials"}, {"msg", "Invalid login credentials"}};
  for (const auto& [email, password] : std::vector<std::pair<std::string, std::string>>{
           {kDemoEmail, "falsch"}, {"niemand@tolvara.test", kDemoPassword}, {"zweite@tolvara.test", kDemoPassword}}) {
    const Answer a = sign_in(email, password);
    EXPECT_EQ(a.status, 400) << email;
    EXPECT_EQ(a.json_body(), invalid) << email;
  }
  EXPECT_EQ(sign_in("Zweite@Tolvara.TEST", "zweites-passwort").status, 200) << "e-mail compared without case";

  // The empty string makes account_post leave out the apikey header.
  for (const std::string key : {"", "tf_publishable_wrong"}) {
    const Answer a = account_post("/auth/v1/token?grant_type=password",
                                  json{{"email", kDemoEmail}, {"password", kDemoPassword}}, {}, key);
    EXPECT_EQ(a.status, 401) << "key '" << key << "'";
    EXPECT_TRUE(a.json_body().contains("message")) << a.body;
  }
  // Health without any key is refused like the token grant.
  EXPECT_EQ(get("/auth/v1/health").status, 401);
}

// Rotation: each refresh answers new tokens for the same user and spends the old refresh token.
TEST_F(LocalShopTest, RefreshTokensRotateAndSignOutEndsTheSession) {
  const json first = sign_in(kDemoEmail, kDemoPassword).json_body();
  const std::string r1 = first["refresh_token"];
  const Answer second = account_post("/auth/v1/token?grant_type=refresh_token", json{{"refresh_token", r1}});
  ASSERT_EQ(second.status, 200) << second.body;
  const json t2 = second.json_body();
  EXPECT_NE(t2["refresh_token"], r1);
  EXPECT_NE(t2["access_token"], first["access_token"]);
  EXPECT_EQ(t2["user"]["id"], first["user"]["id"]);

  // A spent token and a never-issued one give different error codes.
  const Answer reused = account_post("/auth/v1/token?grant_type=refresh_token", json{{"refresh_token", r1}});
  EXPECT_EQ(reused.status, 400);
  EXPECT_EQ(reused.json_body()["error_code"], "refresh_token_already_used");
  EXPECT_TRUE(reused.json_body()["msg"].is_string());
  const Answer unknown = account_post("/auth/v1/token?grant_type=refresh_token", json{{"refresh_token", "gibtsnicht"}});
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(unknown.json_body()["error_code"], "refresh_token_not_found");

  // Sign-out (no body, as the launcher sends it) ends this session only.
  const std::string other = access_token();
  const std::string access = t2["access_token"];
  // After sign-out with scope=local and no body, the signed-out session's refresh token reads as
  // not found rather than already used, while the separate session from access_token() keeps
  // working.
  const Answer out = account_post("/auth/v1/logout?scope=local", json(), access);
  EXPECT_EQ(out.status, 204) << out.body;
  const Answer after = rpc("launcher_overview", json::object(), access);
  EXPECT_EQ(after.status, 401);
  EXPECT_TRUE(after.json_body().is_object()) << after.body;
  const Answer refresh = account_post("/auth/v1/token?grant_type=refresh_token", json{{"refresh_token", t2["refresh_token"]}});
  EXPECT_EQ(refresh.json_body()["error_code"], "refresh_token_not_found");
  EXPECT_EQ(rpc("launcher_overview", json::object(), other).status, 200);
}

// The test runs its own shop with a one-second token lifetime, reached with a raw client because
// the fixture's helpers talk to the suite's shop. The 1500 ms sleep leaves half a second past
// expiry.
TEST_F(LocalShopTest, ExpiredAccessTokensAnswer401AndTheRefreshGrantRenewsThem) {
  Shop shop(scratch("short"), cache(), {"--quiet", "--token-lifetime", "1"});
  auto c = shop.client();
  const httplib::Headers key{{"apikey", kKey}};
  auto r = c->Post("/auth/v1/token?grant_type=password", key,
                   json{{"email", kDemoEmail}, {"password", kDemoPassword}}.dump(), "application/json");
  ASSERT_TRUE(r);
  const json t = json::parse(r->body);
  EXPECT_EQ(t["expires_in"], 1);
  std::this_thread::sleep_for(1500ms);
  httplib::Headers with_token = key;
  with_token.emplace("Authorization", "Bearer " + t["access_token"].get<std::string>());
  r = c->Post("/rest/v1/rpc/launcher_overview", with_token, "{}", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);
  const json body = json::parse(r->body, nullptr, false);
  ASSERT_TRUE(body.is_object()) << r->body;
  EXPECT_FALSE(body.contains("error_code")) << "an expired token must not read as a signed-out session";
  EXPECT_TRUE(body["message"].is_string());

  // The refresh token outlives the expired access token and gives one that works.
  r = c->Post("/auth/v1/token?grant_type=refresh_token", key, json{{"refresh_token", t["refresh_token"]}}.dump(),
              "application/json");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  httplib::Headers renewed = key;
  renewed.emplace("Authorization", "Bearer " + json::parse(r->body)["access_token"].get<std::string>());
  r = c->Post("/rest/v1/rpc/launcher_overview", renewed, "{}", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

// The test uses the second user, so the demo user's library in the suite's shop stays as other
// tests find it, and the end of the test checks that the two libraries stay apart.
TEST_F(LocalShopTest, SyncRunCallsKeepLibraryPlayTimeAndUnlocksPerUser) {
  const json grant = sign_in("zweite@tolvara.test", "zweites-passwort").json_body();
  const std::string token = grant["access_token"];
  const std::string user_id = grant["user"]["id"];

  // Health carries the server's time.
  const Answer health = account_get("/auth/v1/health");
  EXPECT_EQ(health.status, 200);
  std::tm tm{};
  const std::string date = health.header("Date");
  ASSERT_NE(strptime(date.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm), nullptr) << date;
  // timegm reads the parsed fields as UTC; the server's Date header may differ from this machine's
  // clock by at most 5 s.
  EXPECT_LE(std::abs(timegm(&tm) - std::time(nullptr)), 5) << date;

  // Claims: available games are added (again without harm); others are refused by name.
  for (int i = 0; i < 2; ++i) {
    // Claiming the same game a second time must also answer 2xx.
    const Answer add = rpc("launcher_add_to_library", json{{"p_game_id", "sternenfall"}}, token);
    EXPECT_GE(add.status, 200) << add.body;
    EXPECT_LT(add.status, 300) << add.body;
  }
  for (const std::string id : {"kristallhoehle", "funkenflug", "gibtsnicht"}) {
    const Answer add = rpc("launcher_add_to_library", json{{"p_game_id", id}}, token);
    EXPECT_EQ(add.status, 400) << id;
    EXPECT_EQ(add.json_body()["message"], "invalid_game_id") << id;
  }

  // Sessions: valid ones count once, however often they are sent.
  const json good{{"id", "3F2504E0-4F89-41D3-9A0C-0305E82C3301"}, {"gameId", "sternenfall"},
                  {"startedAt", "2024-05-01T10:00:00Z"}, {"endedAt", "2024-05-01T12:10:00+02:00"}, {"kind", "play"}};
  // Builds one session record in the shape the launcher sends.
  auto session = [&](const char* id, const char* game, const char* start, const char* end, const char* kind) {
    return json{{"id", id}, {"gameId", game}, {"startedAt", start}, {"endedAt", end}, {"kind", kind}};
  };
  // Each entry after the first two breaks one rule, in order: a game not in the library, an end
  // before the start, a span of 24 h plus 1 s, an unparsable start, an unknown kind, a time in the
  // future, and an id that is not a UUID. The second entry, of kind import, is accepted and
  // counted.
  const json batch = json::array({
      good,
      session("5b0e8a6e-1c1f-4c59-9d49-8f5e2a7c0001", "sternenfall", "2024-05-02T08:00:00Z", "2024-05-02T08:00:30Z", "import"),
      session("5b0e8a6e-1c1f-4c59-9d49-8f5e2a7c0002", "nebelpfad", "2024-05-02T08:00:00Z", "2024-05-02T08:01:00Z", "play"),
      session("5b0e8a6e-1c1f-4c59-9d49-8f5e2a7c0003", "sternenfall", "2024-05-02T09:00:00Z", "2024-05-02T08:00:00Z", "play"),
      session("5b0e8a6e-1c1f-4c59-9d49-8f5e2a7c0004", "sternenfall", "2024-05-01T00:00:00Z", "2024-05-02T00:00:01Z", "play"),
      session("5b0e8a6e-1c1f-4c59-9d49-8f5e2a7c0005", "sternenfall", "gestern", "2024-05-02T08:00:00Z", "play"),
      session("5b0e8a6e-1c1f-4c59-9d49-8f5e2a7c0006", "sternenfall", "2024-05-02T08:00:00Z", "2024-05-02T08:00:01Z", "spiel"),
      session("5b0e8a6e-1c1f-4c59-9d49-8f5e2a7c0007", "sternenfall", "2099-01-01T00:00:00Z", "2099-01-01T00:00:01Z", "play"),
      session("keine-uuid", "sternenfall", "2024-05-02T08:00:00Z", "2024-05-02T08:00:01Z", "play"),
  });
  const Answer sessions = rpc("launcher_record_sessions", json{{"p_sessions", batch}}, token);
  ASSERT_EQ(sessions.status, 200) << sessions.body;
  const json sa = sessions.json_body();
  // Accepted ids come back lower-cased, as the upper-case id of good shows.
  EXPECT_EQ(sa["accepted"], json::array({"3f2504e0-4f89-41d3-9a0c-0305e82c3301", "5b0e8a6e-1c1f-4c59-9d49-8f5e2a7c0001"}));
  std::map<std::string, std::string> reasons;
  for (const auto& r : sa["rejected"]) reasons[r["id"].get<std::string>()] = r["reason"];
  EXPECT_EQ(reasons, (std::map<std::string, std::string>{
                         {"5b0e8a6e-1c1f-4c59-9d49-8f5e2a7c0002", "not_in_library"},
                         {"5b0e8a6e-1c1f-4c59-9d49-8f5e2a7c0003", "negative_duration"},
                         {"5b0e8a6e-1c1f-4c59-9d49-8f5e2a7c0004", "too_long"},
                         {"5b0e8a6e-1c1f-4c59-9d49-8f5e2a7c0005", "invalid_time"},
                         {"5b0e8a6e-1c1f-4c59-9d49-8f5e2a7c0006", "invalid_kind"},
                         {"5b0e8a6e-1c1f-4c59-9d49-8f5e2a7c0007", "in_future"},
                         {"keine-uuid", "invalid_id"},
                     }));
  // Resending good is accepted again, yet the overview below still counts its time only once.
  const Answer again = rpc("launcher_record_sessions", json{{"p_sessions", json::array({good})}}, token);
  EXPECT_EQ(again.json_body()["accepted"], json::array({"3f2504e0-4f89-41d3-9a0c-0305e82c3301"}));
  EXPECT_EQ(again.json_body()["rejected"], json::array());

  // Unlocks: counted, the earliest time kept.
  const Answer unlocks = rpc("launcher_unlock_achievements",
                             json{{"p_unlocks", json::array({
                                       {{"gameId", "sternenfall"}, {"achievementId", "erster-stern"}, {"unlockedAt", "2024-05-01T10:30:00Z"}},
                                       {{"gameId", "sternenfall"}, {"achievementId", "erster-stern"}, {"unlockedAt", "2024-05-01T10:20:00Z"}},
                                       {{"gameId", "nebelpfad"}, {"achievementId", "weg"}, {"unlockedAt", "2024-05-01T10:20:00Z"}},
                                   })}},
                             token);
  // Both reports of erster-stern count as accepted; the nebelpfad report is refused because this
  // user never claimed that game.
  ASSERT_EQ(unlocks.status, 200) << unlocks.body;
  EXPECT_EQ(unlocks.json_body()["accepted"], 2);
  EXPECT_EQ(unlocks.json_body()["rejected"],
            json::array({{{"gameId", "nebelpfad"}, {"achievementId", "weg"}, {"reason", "not_in_library"}}}));

  // Playtime: good runs from 10:00 UTC to 12:10 at +02:00, which is 10:10 UTC, so 600 s, plus the
  // 30 s import session. lastPlayedAt is the later end of the two, and times come back written
  // with +00:00.
  const json expected_game{{"gameId", "sternenfall"},
                           {"playtimeSeconds", 600 + 30},
                           {"lastPlayedAt", "2024-05-02T08:00:30+00:00"},
                           {"unlocked", {{"erster-stern", "2024-05-01T10:20:00+00:00"}}}};
  // addedAt is set by the server at claim time, so only its type is checked before it is removed
  // for the comparison.
  auto check_overview = [&](const std::string& t) {
    const Answer o = rpc("launcher_overview", json::object(), t);
    ASSERT_EQ(o.status, 200) << o.body;
    const json games = o.json_body()["games"];
    ASSERT_EQ(games.size(), 1u) << o.body;
    json g = games[0];
    EXPECT_TRUE(g["addedAt"].is_string());
    g.erase("addedAt");
    EXPECT_EQ(g, expected_game);
  };
  check_overview(token);

  // The profile is read with a column list and an id=eq. filter; the username must be the display
  // name given to --user.
  const Answer profile = account_get("/rest/v1/profiles?select=username,created_at&id=eq." + user_id, token);
  ASSERT_EQ(profile.status, 200) << profile.body;
  ASSERT_EQ(profile.json_body().size(), 1u);
  EXPECT_EQ(profile.json_body()[0]["username"], "Zweite");
  EXPECT_TRUE(profile.json_body()[0]["created_at"].is_string());

  // Libraries are per user.
  const json demo_overview = rpc("launcher_overview", json::object(), access_token()).json_body();
  // Whatever the demo user owns must show no trace of the unlock made here.
  for (const auto& g : demo_overview["games"]) {
    EXPECT_FALSE(g["unlocked"].contains("erster-stern")) << g;
  }

  // Libraries and refresh tokens survive a restart of the shop.
  delete shop_;
  // shop_ is cleared before the new Shop is built, so if its constructor throws, TearDownTestSuite
  // does not delete the stopped shop a second time.
  shop_ = nullptr;
  // The new shop gets the same root, and so the same data folder, as the one just stopped. The
  // original grant's refresh token, never used before, must still renew.
  shop_ = new Shop(dirs_->path() / "main", cache(), {"--quiet", "--user", "zweite@tolvara.test:zweites-passwort:Zweite"});
  const Answer renewed =
      account_post("/auth/v1/token?grant_type=refresh_token", json{{"refresh_token", grant["refresh_token"]}});
  ASSERT_EQ(renewed.status, 200) << renewed.body;
  check_overview(renewed.json_body()["access_token"]);
}

// A catalog game without repo counts as coming soon. A game whose release has no asset matching
// asset_prefix and asset_suffix (".zip" by default) counts as without download. Only the first
// matching asset is fetched.
TEST_F(LocalShopTest, CatalogAndReleasesDescribeAvailableSoonAndAssetlessGames) {
  const Answer source = get("/raw/tolvara/forge-catalog/main/launcher/games.json");
  ASSERT_EQ(source.status, 200);
  const json catalog = source.json_body();
  ASSERT_TRUE(catalog["games"].is_array()) << source.body;
  std::vector<std::string> available, soon, without_download;
  for (const auto& g : catalog["games"]) {
    ASSERT_TRUE(g["id"].is_string() && g["name"].is_string()) << g;
    if (!g.contains("repo")) {
      soon.push_back(g["id"]);
      continue;
    }
    const std::string repo = g["repo"];
    // The repo must start with "tolvara/"; substr(8) drops those 8 characters.
    ASSERT_EQ(repo.rfind("tolvara/", 0), 0u) << repo;
    const json rel = release(repo.substr(8));
    const std::string prefix = g.value("asset_prefix", "");
    const std::string suffix = g.value("asset_suffix", ".zip");
    EXPECT_TRUE(rel["tag_name"].is_string());
    // 20 characters is the length of a UTC timestamp in the form YYYY-MM-DDTHH:MM:SSZ.
    EXPECT_EQ(rel["published_at"].get<std::string>().size(), 20u) << rel["published_at"];
    // The release notes must hold a Markdown heading and a list item.
    const std::string body = rel["body"];
    EXPECT_TRUE(body.find("# ") != std::string::npos) << body;
    EXPECT_TRUE(body.find("\n- ") != std::string::npos || body.find("\n* ") != std::string::npos) << body;
    bool matched = false;
    for (const auto& a : rel["assets"]) {
      const std::string name = a["name"];
      if (name.rfind(prefix, 0) != 0 || name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        continue;
      matched = true;
      // The announced size is the real one, and the pack named by the catalog is inside.
      const Answer file = get(path_of(a["browser_download_url"]));
      ASSERT_EQ(file.status, 200) << name;
      EXPECT_EQ(file.body.size(), a["size"].get<uint64_t>()) << name;
      bool has_pack = false;
      for (const auto& [entry, content] : unzip(file.body)) {
        const std::string pack = g.value("pack", "");
        // Without a pack name, any .pck entry counts; with one, the entry must be that name at the
        // top level or as the last part of a folder path.
        if (pack.empty() ? entry.ends_with(".pck") : (entry == pack || entry.ends_with("/" + pack))) has_pack = true;
      }
      EXPECT_TRUE(has_pack) << name;
      break;
    }
    (matched ? available : without_download).push_back(g["id"]);
  }
  // The catalog must yield at least two available games, one coming soon and one without a
  // download.
  EXPECT_GE(available.size(), 2u);
  EXPECT_GE(soon.size(), 1u);
  EXPECT_GE(without_download.size(), 1u);
  EXPECT_EQ(get("/api/repos/tolvara/gibtsnicht/releases/latest").status, 404);
}

// Cases for a file of size bytes: an open range from 100 reads to the end, the suffix range -10
// gives the last 10 bytes, a start at size - 1 gives exactly one byte, and a start at or past size
// cannot be satisfied. With size 1000, "bytes=100-" expects Content-Range bytes 100-999/1000 and
// Content-Length 900.
TEST_F(LocalShopTest, ReleaseAssetsAnswerRangesWith206And416) {
  const json asset = release("sternenfall")["assets"][0];
  const std::string path = path_of(asset["browser_download_url"]);
  const Answer whole = get(path);
  ASSERT_EQ(whole.status, 200);
  const size_t size = whole.body.size();
  // More than 200 bytes keeps offsets such as 100 and size - 10 inside the file and apart from
  // each other.
  ASSERT_GT(size, 200u);
  EXPECT_EQ(whole.header("Content-Length"), std::to_string(size));

  struct Case {
    std::string range;
    int status;
    size_t first, last;  // expected bytes for 206
  };
  for (const Case& c : std::vector<Case>{{"bytes=100-", 206, 100, size - 1},
                                         {"bytes=0-9", 206, 0, 9},
                                         {"bytes=-10", 206, size - 10, size - 1},
                                         {fmt::format("bytes={}-", size - 1), 206, size - 1, size - 1},
                                         {fmt::format("bytes={}-", size), 416, 0, 0},
                                         {fmt::format("bytes={}-", size + 1000), 416, 0, 0}}) {
    const Answer a = get(path, {{"Range", c.range}});
    EXPECT_EQ(a.status, c.status) << c.range;
    if (c.status == 206) {
      EXPECT_EQ(a.header("Content-Range"), fmt::format("bytes {}-{}/{}", c.first, c.last, size)) << c.range;
      EXPECT_EQ(a.header("Content-Length"), std::to_string(c.last - c.first + 1)) << c.range;
      EXPECT_EQ(a.body, whole.body.substr(c.first, c.last - c.first + 1)) << c.range;
    } else {
      // A 416 names only the total size and carries no body.
      EXPECT_EQ(a.header("Content-Range"), fmt::format("bytes */{}", size)) << c.range;
      EXPECT_EQ(a.header("Content-Length"), "0") << c.range;
      EXPECT_TRUE(a.body.empty()) << c.range;
    }
  }
}

// The sums file is searched line by line for the exact form of 128 hex digits, two spaces and the
// archive name; the digest on that line must match the archive downloaded.
TEST_F(LocalShopTest, EngineSumsMatchTheEngineArchiveAndTheEngineRunsAShopPack) {
  const std::string base = "/godotengine/godot-builds/releases/download/3.2.3-stable/";
  const Answer sums = get(base + "SHA512-SUMS.txt");
  ASSERT_EQ(sums.status, 200);
  const std::string name = "Godot_v3.2.3-stable_x11.64.zip";
  std::string digest;
  for (size_t pos = 0; pos < sums.body.size();) {
    // The min with the body size handles a last line without a newline: npos is clamped, and pos
    // then moves past the end, which stops the loop.
    const size_t nl = std::min(sums.body.find('\n', pos), sums.body.size());
    const std::string line = sums.body.substr(pos, nl - pos);
    if (line.size() == 128 + 2 + name.size() && line.substr(128) == "  " + name) digest = line.substr(0, 128);
    pos = nl + 1;
  }
  ASSERT_FALSE(digest.empty()) << sums.body;
  const Answer archive = get(base + name);
  ASSERT_EQ(archive.status, 200);
  EXPECT_EQ(sha512_hex(archive.body), digest);
  const auto engine = unzip(archive.body);
  ASSERT_EQ(engine.size(), 1u);
  ASSERT_TRUE(engine.contains("Godot_v3.2.3-stable_x11.64"));
  // The single entry must start with the ELF magic, the header of a Linux executable.
  EXPECT_EQ(engine.at("Godot_v3.2.3-stable_x11.64").substr(0, 4), "\x7f" "ELF");
  // A build for another system and another engine version both answer 404.
  EXPECT_EQ(get(base + "Godot_v3.2.3-stable_win64.exe.zip").status, 404);
  EXPECT_EQ(get("/godotengine/godot-builds/releases/download/4.3-stable/SHA512-SUMS.txt").status, 404);

  // The game's pack is a real engine 3.2.3 pack: the headless engine plays it to its end.
  const Answer game = get(path_of(release("sternenfall")["assets"][0]["browser_download_url"]));
  const auto files = unzip(game.body);
  ASSERT_TRUE(files.contains("sternenfall.pck"));
  const std::string& pack = files.at("sternenfall.pck");
  ASSERT_GE(pack.size(), 20u);
  EXPECT_EQ(pack.substr(0, 4), "GDPC");
  uint32_t version[3];
  // The three version words sit at byte 8, after the 4-byte magic and a 4-byte field, matching the
  // layout pack_bytes writes. memcpy avoids an unaligned read and takes the host's byte order.
  std::memcpy(version, pack.data() + 8, sizeof version);
  EXPECT_EQ(version[0], 3u);
  EXPECT_EQ(version[1], 2u);
  EXPECT_EQ(version[2], 3u);
  const fs::path run = scratch("engine-run");
  forge::test::write_file(run / "game/sternenfall.pck", pack);
  fs::create_directories(run / "home");
  // timeout kills the engine after 60 s, and the 70 s wait outlasts it, so a hung engine still
  // yields an exit code. HOME points into the scratch folder, so the engine's user files stay
  // there.
  const pid_t pid = spawn({"timeout", "-s", "KILL", "60", "godot3-server", "--main-pack", (run / "game/sternenfall.pck").string()},
                          run / "engine.log", {"HOME=" + (run / "home").string()});
  ASSERT_GT(pid, 0);
  const auto code = wait_exit(pid, 70s);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0) << forge::test::read_file(run / "engine.log");
  // The engine log must show the pack's own finishing line.
  EXPECT_NE(forge::test::read_file(run / "engine.log").find("sternenfall: finished"), std::string::npos);
}

// Runs a program to its end (at most 60 s) and answers its exit code and output.
// Signs in as the demo user and claims `game_id`, which the account service must accept.
void expect_demo_claims(httplib::SSLClient& c, const std::string& game_id) {
  // Expects 204 from the claim, the status this shop gives a claim it accepts.
  const httplib::Headers key{{"apikey", kKey}};
  auto r = c.Post("/auth/v1/token?grant_type=password", key, json{{"email", kDemoEmail}, {"password", kDemoPassword}}.dump(),
                  "application/json");
  ASSERT_TRUE(r);
  httplib::Headers auth = key;
  auth.emplace("Authorization", "Bearer " + json::parse(r->body)["access_token"].get<std::string>());
  r = c.Post("/rest/v1/rpc/launcher_add_to_library", auth, json{{"p_game_id", game_id}}.dump(), "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 204) << r->body;
}

// The log is removed first, so the text answered belongs to this run only. A program still running
// after 60 s is killed and reads as -1.
std::pair<int, std::string> run(const std::vector<std::string>& args, const fs::path& log) {
  fs::remove(log);
  const pid_t pid = spawn(args, log);
  if (pid < 0) return {-1, "not started"};
  const auto code = wait_exit(pid, 60s);
  if (!code) kill(pid, SIGKILL);
  return {code.value_or(-1), forge::test::read_file(log)};
}

// The suite's shop, started without --update-version, answers 204: no update. A shop started with
// a version answers a manifest whose url is served by that same shop.
TEST_F(LocalShopTest, UpdateEndpointOffersASignedPackageOnlyWhenAsked) {
  EXPECT_EQ(get("/launcher/latest.json").status, 204);

  const fs::path record = scratch("update-args.txt");
  Shop shop(scratch("update"), cache(), {"--quiet", "--update-version", "0.3.0", "--update-record", record.string()});
  auto c = shop.client();
  auto r = c->Get("/launcher/latest.json");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  const json m = json::parse(r->body);
  EXPECT_EQ(m["version"], "0.3.0");
  EXPECT_TRUE(m["notes"].is_string());
  EXPECT_EQ(m["pub_date"].get<std::string>().size(), 20u) << m["pub_date"];
  const json platform = m["platforms"]["linux-x86_64"];
  const std::string url = platform["url"];
  ASSERT_EQ(url.rfind(shop.origin() + "/launcher/", 0), 0u) << url;
  r = c->Get(url.substr(shop.origin().size()).c_str());
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  const fs::path work = scratch("update-check");
  forge::test::write_file(work / "package", r->body);
  // The manifest's signature is the Base64 of a whole minisign signature file. Written as
  // package.minisig, it is where minisign -V looks by default for the signature of package.
  const std::string signature = base64_decode(platform["signature"]);
  EXPECT_NE(signature.find("\ntrusted comment: version:0.3.0\n"), std::string::npos) << signature;
  forge::test::write_file(work / "package.minisig", signature);
  const auto [verified, verify_out] =
      run({"minisign", "-V", "-p", (shop.keys() / "update.pub").string(), "-m", (work / "package").string()},
          work / "minisign.log");
  EXPECT_EQ(verified, 0) << verify_out;
  // update.pub.b64 must be the Base64 of update.pub, the form in which the launcher's settings
  // take the key.
  EXPECT_EQ(base64_decode(forge::test::read_file(shop.keys() / "update.pub.b64")),
            forge::test::read_file(shop.keys() / "update.pub"));

  // The package is a stand-in installer that records how it was called.
  const auto [ran, ran_out] = run({"sh", (work / "package").string(), "--passive", "zwei Wörter"}, work / "sh.log");
  EXPECT_EQ(ran, 0) << ran_out;
  // The record holds one argument per line, with "zwei Wörter" kept as a single argument.
  EXPECT_EQ(forge::test::read_file(record), "--passive\nzwei Wörter\n");
}

// --update-check-delay 1 holds the manifest for about a second, and 900 ms leaves slack.
// --update-delay 2 sends the package's first byte at once and the rest about two seconds later,
// with 1900 ms giving the same slack. --update-tampered makes the signature fail to verify.
TEST_F(LocalShopTest, UpdateSwitchesTamperAndDelay) {
  Shop shop(scratch("tampered"), cache(),
            {"--quiet", "--update-version", "0.3.1", "--update-tampered", "--update-delay", "2", "--update-check-delay", "1"});
  auto c = shop.client();
  auto t0 = std::chrono::steady_clock::now();
  auto r = c->Get("/launcher/latest.json");
  ASSERT_TRUE(r);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 900ms);
  const json platform = json::parse(r->body)["platforms"]["linux-x86_64"];
  const std::string path = platform["url"].get<std::string>().substr(shop.origin().size());

  // The first byte comes at once, the rest after the delay.
  std::string package;
  std::optional<size_t> first_chunk;
  t0 = std::chrono::steady_clock::now();
  // The content receiver sees each chunk as it arrives, so the size of the first chunk shows the
  // single byte sent ahead of the delay.
  r = c->Get(path.c_str(), [&](const char* data, size_t n) {
    if (!first_chunk) first_chunk = n;
    package.append(data, n);
    return true;
  });
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 1900ms);
  EXPECT_EQ(first_chunk, 1u);
  EXPECT_GT(package.size(), 1u);

  const fs::path work = scratch("tampered-check");
  forge::test::write_file(work / "package", package);
  forge::test::write_file(work / "package.minisig", base64_decode(platform["signature"]));
  const auto [verified, out] =
      run({"minisign", "-V", "-p", (shop.keys() / "update.pub").string(), "-m", (work / "package").string()},
          work / "minisign.log");
  EXPECT_NE(verified, 0) << out;
}

// The code host's answers are the catalog source, release lookups, release assets and the engine
// files; the account service and the update endpoint must answer at once.
TEST_F(LocalShopTest, CodeHostDelayHoldsBackEveryAnswerOfTheCodeHostOnly) {
  constexpr auto kDelay = 3000ms;
  Shop shop(scratch("slow-code-host"), cache(), {"--quiet", "--code-host-delay", std::to_string(kDelay.count())});
  auto c = shop.client();
  auto t0 = std::chrono::steady_clock::now();
  // This first request is made alone, to show that a single answer waits the full 3 s.
  const auto rel = c->Get("/api/repos/tolvara/sternenfall/releases/latest");
  ASSERT_TRUE(rel && rel->status == 200);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, kDelay);
  const std::string asset = json::parse(rel->body)["assets"][0]["browser_download_url"].get<std::string>().substr(
      shop.origin().size());

  // The other answers of the code host, asked at once, each a connection of its own.
  const std::vector<std::string> delayed{"/raw/tolvara/forge-catalog/main/launcher/games.json",
                                         "/api/repos/tolvara/nebelpfad/releases/latest", asset,
                                         "/godotengine/godot-builds/releases/download/3.2.3-stable/SHA512-SUMS.txt"};
  // Each thread writes only its own slot and the counter, and the results are read after join.
  std::vector<int> statuses(delayed.size(), 0);
  std::atomic<size_t> done{0};
  std::vector<std::thread> requests;
  t0 = std::chrono::steady_clock::now();
  for (size_t i = 0; i < delayed.size(); ++i) {
    requests.emplace_back([&, i] {
      auto r = shop.client()->Get(delayed[i].c_str());
      statuses[i] = r ? r->status : -1;
      ++done;
    });
  }
  // The account service and the update endpoint are not the code host: they answer while the
  // code host still holds back those asked at the same time.
  EXPECT_EQ(c->Get("/launcher/latest.json")->status, 204);
  EXPECT_EQ(c->Get("/auth/v1/health", {{"apikey", kKey}})->status, 200);
  // Both direct requests came back while none of the four delayed ones had; this holds only as
  // long as those two take less than the 3 s delay.
  EXPECT_EQ(done.load(), 0u);
  for (auto& t : requests) t.join();
  // The time is measured from when the threads started.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, kDelay);
  for (size_t i = 0; i < delayed.size(); ++i) EXPECT_EQ(statuses[i], 200) << delayed[i];
}

TEST_F(LocalShopTest, DelaysEndOnSigusr1) {
  // Held far longer than the client's read limit (30 s) would wait, unless SIGUSR1 lets them go;
  // a signal that comes before the request ends the delay all the same.
  Shop shop(scratch("held"), cache(),
            {"--quiet", "--code-host-delay", "3600000", "--update-version", "0.3.1", "--update-delay", "3600"});
  // The manifest has no check delay here, so it comes at once and names the package to download.
  auto manifest = shop.client()->Get("/launcher/latest.json");
  ASSERT_TRUE(manifest);
  const std::string package = json::parse(manifest->body)["platforms"]["linux-x86_64"]["url"].get<std::string>().substr(
      shop.origin().size());
  std::optional<int> status;
  std::optional<int> package_status;
  size_t package_bytes = 0;
  std::thread request([&] {
    auto r = shop.client()->Get("/raw/tolvara/forge-catalog/main/launcher/games.json");
    status = r ? r->status : -1;
  });
  std::thread download([&] {
    auto r = shop.client()->Get(package.c_str(), [&](const char*, size_t n) {
      package_bytes += n;
      return true;
    });
    package_status = r ? r->status : -1;
  });
  // 200 ms normally lets both requests reach the shop before the signal.
  std::this_thread::sleep_for(200ms);
  shop.signal(SIGUSR1);
  request.join();
  download.join();
  EXPECT_EQ(status, 200);
  EXPECT_EQ(package_status, 200);
  // More than 1 byte shows that the held rest of the package arrived, not just the first byte.
  EXPECT_GT(package_bytes, 1u);
  // After the signal, a new code-host request is answered without the hour's delay and so within
  // the 30 s read limit.
  EXPECT_EQ(shop.client()->Get("/api/repos/tolvara/sternenfall/releases/latest")->status, 200);
  // Exit code 0 is a clean end on SIGTERM with no delay left pending.
  EXPECT_EQ(shop.stop(), 0);
}

// bytes=0-131071 asks for 131072 bytes, which the throttle must spread over at least 1.5 s but
// finish within 10 s.
TEST_F(LocalShopTest, ThrottledDownloadsAreSlowAndStoppingDoesNotWaitForThem) {
  Shop shop(scratch("throttle"), cache(), {"--quiet", "--throttle", "64"});
  const std::string engine = "/godotengine/godot-builds/releases/download/3.2.3-stable/Godot_v3.2.3-stable_x11.64.zip";
  auto c = shop.client();
  const auto t0 = std::chrono::steady_clock::now();
  auto r = c->Get(engine.c_str(), {{"Range", "bytes=0-131071"}});
  const auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 206);
  EXPECT_EQ(r->body.size(), 131072u);
  EXPECT_GE(took, 1500ms);
  EXPECT_LT(took, 10s);

  // A download that would take minutes does not hold the shop up when it is told to stop.
  std::atomic<size_t> received{0};
  std::thread download([&] {
    auto slow = shop.client();
    slow->Get(engine.c_str(), [&](const char*, size_t n) {
      received += n;
      return true;
    });
  });
  // Stopped only once the download is under way.
  for (int i = 0; i < 1000 && received.load() == 0; ++i) std::this_thread::sleep_for(10ms);
  const auto stop_started = std::chrono::steady_clock::now();
  // The shop must exit with 0 in under 7 s, well inside the 8 s stop limit, although the download
  // is far from done; the client thread then ends when the connection goes away.
  EXPECT_EQ(shop.stop(8s), 0) << shop.log();
  EXPECT_LT(std::chrono::steady_clock::now() - stop_started, 7s);
  download.join();
  EXPECT_GT(received.load(), 0u);
}

// --big-game 2 adds a game "archiv" whose data file is 2 << 20 = 2097152 bytes. The asset size
// announced in the release must match the archive downloaded.
TEST_F(LocalShopTest, BigGameSwitchAddsALargeClaimableGame) {
  Shop shop(scratch("big"), cache(), {"--quiet", "--big-game", "2"});
  auto c = shop.client();
  auto r = c->Get("/raw/tolvara/forge-catalog/main/launcher/games.json");
  ASSERT_TRUE(r);
  bool listed = false;
  const json catalog = json::parse(r->body);
  for (const auto& g : catalog["games"]) listed = listed || g["id"] == "archiv";
  EXPECT_TRUE(listed);
  r = c->Get("/api/repos/tolvara/archiv/releases/latest");
  ASSERT_TRUE(r);
  const json asset = json::parse(r->body)["assets"][0];
  r = c->Get(asset["browser_download_url"].get<std::string>().substr(shop.origin().size()).c_str());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body.size(), asset["size"].get<uint64_t>());
  const auto files = unzip(r->body);
  ASSERT_TRUE(files.contains("archiv.pck"));
  ASSERT_TRUE(files.contains("daten/archiv.bin"));
  EXPECT_EQ(files.at("daten/archiv.bin").size(), 2u << 20);

  // The account service lets users claim it.
  expect_demo_claims(*c, "archiv");
}

// Runs the launcher's own catalog code against the shop, trusting the shop's CA. With 500 games
// that is one source fetch plus 500 release lookups, and the time taken is printed.
TEST_F(LocalShopTest, ManyGamesSwitchGivesTheLauncherFetchThatManyDistinctAvailableGames) {
  constexpr size_t kMany = 500;
  Shop shop(scratch("many"), cache(), {"--quiet", "--many-games", std::to_string(kMany)});

  // The launcher's own catalog fetch: the source file and one release lookup per game.
  auto config = forge::http::general_client_config();
  config.ca_file = (shop.keys() / "ca.pem").string();
  auto client = forge::http::Client::create(config);
  ASSERT_TRUE(client) << client.error().message;
  const auto started = std::chrono::steady_clock::now();
  auto entries = forge::catalog::fetch_catalog(
      **client, {shop.origin() + "/raw/tolvara/forge-catalog/main/launcher/games.json", shop.origin() + "/api"});
  ASSERT_TRUE(entries) << entries.error();
  std::cout << fmt::format("catalog fetch of {} games: {} ms\n", entries->size(),
                           std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());

  std::set<std::string> ids, names, palettes;
  std::vector<const forge::catalog::CatalogEntry*> generated;
  for (const auto& e : *entries) {
    // Only the generated games, whose ids start with spiel-, are checked; the shop's regular games
    // may also be in entries.
    if (e.game.id.rfind("spiel-", 0) == 0) generated.push_back(&e);
  }
  ASSERT_EQ(generated.size(), kMany);
  // Ids carry three-digit numbers, spiel-001 to spiel-500, in catalog order.
  EXPECT_EQ(generated.front()->game.id, "spiel-001");
  EXPECT_EQ(generated.back()->game.id, "spiel-500");
  for (const auto* e : generated) {
    const auto& g = e->game;
    ids.insert(g.id);
    names.insert(g.name);
    // The first two palette colours, joined as one string, must differ across all 500 games.
    palettes.insert(g.palette[0] + g.palette[1]);
    EXPECT_EQ(g.status, "available") << g.id;
    EXPECT_TRUE(e->asset_url.has_value()) << g.id;
    EXPECT_GT(g.sizeBytes, 0u) << g.id;
    EXPECT_FALSE(g.tags.empty()) << g.id;
    EXPECT_FALSE(g.tagline.empty()) << g.id;
    ASSERT_EQ(g.releaseNotes.size(), 1u) << g.id;
    EXPECT_EQ(g.releaseNotes[0].version, g.version) << g.id;
    EXPECT_TRUE(g.releaseNotes[0].title.has_value()) << g.id;
    EXPECT_FALSE(g.releaseNotes[0].items.empty()) << g.id;
  }
  EXPECT_EQ(ids.size(), kMany);
  EXPECT_EQ(names.size(), kMany);
  EXPECT_EQ(palettes.size(), kMany);

  // A generated game's download is a game archive with a pack, and users can claim the game.
  auto c = shop.client();
  // The last generated game's download must match its announced size and hold a .pck entry.
  auto r = c->Get(generated.back()->asset_url->substr(shop.origin().size()).c_str());
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  EXPECT_EQ(r->body.size(), generated.back()->game.sizeBytes);
  bool has_pack = false;
  for (const auto& [entry, content] : unzip(r->body)) has_pack = has_pack || entry.ends_with(".pck");
  EXPECT_TRUE(has_pack);
  expect_demo_claims(*c, "spiel-500");
}

// Each case must end with the given exit code and with its message in the output: 2 for a bad or
// missing option, 1 when the port is taken. The busy-port case reuses the suite shop's keys, cache
// and port, so start-up gets as far as binding.
TEST_F(LocalShopTest, BadCommandLinesAndABusyPortEndWithAMessage) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;
  };
  const std::string data = scratch("bad").string();
  for (const Case& c : std::vector<Case>{
           {{"--port", "x", "--data", data}, 2, "--port"},
           {{"--data", data, "--bogus"}, 2, "unknown option --bogus"},
           {{"--port", "0"}, 2, "--data DIR is required"},
           {{"--data", data, "--update-version", "drei"}, 2, "--update-version"},
           {{"--data", data, "--many-games", "0"}, 2, "--many-games"},
           {{"--data", data, "--keys", (scratch("main") / "keys").string(), "--cache", cache().string(), "--port",
             std::to_string(shop_->port())},
            1, "cannot bind"},
       }) {
    std::vector<std::string> args{shop_binary().string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // All cases share one log path, and run removes it before each run.
    const auto [code, out] = run(args, scratch("bad.log"));
    EXPECT_EQ(code, c.code) << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
  }
}

}  // namespace
