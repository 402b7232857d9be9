// The engine runtime: names per platform, the sums file, and fetching, checking and unpacking an
// engine build against a loopback server.
#include "runtime/engine.hpp"

#include <sys/stat.h>

#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/digest.hpp"
#include "support/fake_host.hpp"
#include "support/https_server.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_writer.hpp"

namespace forge::runtime {
namespace {

namespace fs = std::filesystem;
using test::HttpsServer;
using test::Resp;

// Checks the names derived from a version and platform. Windows builds end in win64.exe and
// install as godot.exe, while Linux 3.x builds use the x11.64 suffix and 4.x builds use
// linux.x86_64. The temporary name is always the executable name plus ".tmp". The executable sits
// under runtimes/godot-<version>/ in the data folder.
TEST(EngineNames, PerPlatform) {
  auto win = engine_names("4.3", EnginePlatform::Windows);
  EXPECT_EQ(win.tag, "4.3-stable");
  EXPECT_EQ(win.archive, "Godot_v4.3-stable_win64.exe.zip");
  EXPECT_EQ(win.entry, "Godot_v4.3-stable_win64.exe");
  EXPECT_EQ(win.executable, "godot.exe");
  EXPECT_EQ(win.temporary, "godot.exe.tmp");

  auto three = engine_names("3.2.3", EnginePlatform::Linux);
  EXPECT_EQ(three.tag, "3.2.3-stable");
  EXPECT_EQ(three.archive, "Godot_v3.2.3-stable_x11.64.zip");
  EXPECT_EQ(three.entry, "Godot_v3.2.3-stable_x11.64");
  EXPECT_EQ(three.executable, "godot");
  EXPECT_EQ(three.temporary, "godot.tmp");

  auto four = engine_names("4.3.1", EnginePlatform::Linux);
  EXPECT_EQ(four.archive, "Godot_v4.3.1-stable_linux.x86_64.zip");
  EXPECT_EQ(four.entry, "Godot_v4.3.1-stable_linux.x86_64");

  EXPECT_EQ(runtime_exe_path("/data", "4.3"), fs::path("/data/runtimes/godot-4.3/godot"));
}

// The separator may be two spaces, a tab or a no-break space, and the digest comes back in lower
// case. Lines may end in CRLF, and the first matching line wins. The name must match exactly and
// in case, and a line that starts with white space matches nothing. A line of white space and the
// name alone yields an empty digest rather than no match.
TEST(FindDigest, ReadsTheFirstMatchingLine) {
  const std::string a = "Godot_v4.3-stable_win64.exe.zip";
  struct Case {
    std::string label;
    std::string sums;
    std::optional<std::string> digest;
  } cases[] = {
      {"two spaces", "abc123  " + a + "\n", "abc123"},
      {"tab", "abc123\t" + a + "\n", "abc123"},
      {"upper case digest", "ABCDEF  " + a, "abcdef"},
      {"CRLF", "aaa  other.zip\r\nbbb  " + a + "\r\n", "bbb"},
      {"first of two", "111  " + a + "\n222  " + a + "\n", "111"},
      {"name in other case", "abc  godot_v4.3-stable_win64.exe.zip\n", std::nullopt},
      {"leading white space", "  abc  " + a + "\n", std::nullopt},
      {"white space and the name alone", " " + a + "\n", ""},
      {"no white space", "abc" + a + "\n", std::nullopt},
      {"trailing blanks after the name", "abc  " + a + "  \n", "abc"},
      {"no-break space as separator", "abc\u00a0" + a + "\n", "abc"},
      {"another file only", "abc  Godot_v4.3-stable_win64.exe.zip.sig\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  // Each case's label is printed with a failure, so the broken rule is named.
  for (const auto& c : cases) EXPECT_EQ(find_digest(c.sums, a), c.digest) << c.label;
  // A line of a digest and white space names no file.
  for (const char* sums : {"abc \n", "abc\t\r\n", "abc \u00a0\n" , "abc  x.zip\nabc \n"})
    EXPECT_EQ(find_digest(sums, ""), std::nullopt) << sums;
}

// Hashes 3 MiB plus 17 bytes, so the result depends on several reads being chained. It is compared
// with the same bytes hashed at once in memory. A missing file is reported as a file error, not as
// an exception.
TEST(Sha512File, MatchesTheDigestOfTheBytes) {
  test::TempDir dir;
  std::string bytes = test::pattern_bytes(0, 3 * 1024 * 1024 + 17);  // more than one 1 MiB read
  test::write_file(dir / "f", bytes);
  Sha512 h;
  h.update(bytes);
  EXPECT_EQ(sha512_file(dir / "f").value(), to_hex(h.finish()));
  EXPECT_TRUE(sha512_file(dir / "missing").error().starts_with("Dateifehler: "));
}

// Hex SHA-512 of bytes in memory, used to write the line the served sums file offers for an
// archive.
std::string hex_sha512(std::string_view bytes) {
  Sha512 h;
  h.update(bytes);
  return to_hex(h.finish());
}

// Serves a zip holding a decoy readme and the engine entry, compressed with method 8. A sums file
// lists a decoy name before the archive, so the lookup must find the archive's own line. The
// control starts at kControlRun, so nothing is paused unless a test says so.
class EnsureRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    names = engine_names("3.2.3");
    archive = test::make_zip({{.name = "readme.txt", .content = "r"},
                              {.name = names.entry, .content = engine_bytes, .method = 8}});
    serve(archive, hex_sha512(archive));
  }
  // Registering a route again replaces its answer, which lets a test swap in another archive or
  // digest. Ranges are enabled so a resumed download can ask for the rest of the file.
  void serve(const std::string& zip, const std::string& digest) {
    server.on("GET", base_path + "/3.2.3-stable/SHA512-SUMS.txt",
              Resp::text(200, "0000  other.zip\n" + digest + "  " + names.archive + "\n"));
    server.on("GET", base_path + "/3.2.3-stable/" + names.archive, Resp{.body = zip, .ranges = true});
  }
  RuntimeContext context() {
    return RuntimeContext{dir.path(), client.get(), server.url(base_path), {&host, "g"}, &control};
  }
  size_t archive_requests() const {
    return server.requests_to("GET", base_path + "/3.2.3-stable/" + names.archive).size();
  }
  // The download lands here before its digest is checked, and its presence is what the resume and
  // cleanup tests look at.
  fs::path partial() const { return dir / "downloads" / (names.archive + ".part"); }

  test::TempDir dir;
  HttpsServer server;
  std::shared_ptr<http::Client> client = http::Client::create(server.client_config()).value();
  test::FakeHost host;
  install::DownloadControl control{install::kControlRun};
  std::string base_path = "/godotengine/godot-builds/releases/download";
  EngineNames names;
  std::string engine_bytes = "#!/bin/sh\necho engine\n" + test::pattern_bytes(0, 200'000);
  std::string archive;
};

// Besides the contents, the installed file must be mode 0755. Neither the partial download nor the
// temporary executable may be left behind. Progress events carry phase "runtime" and run from 0
// done bytes up to the archive size.
TEST_F(EnsureRuntime, FetchesChecksAndInstallsTheExecutable) {
  auto exe = ensure_runtime(context(), "3.2.3");
  ASSERT_TRUE(exe) << exe.error();
  EXPECT_EQ(*exe, dir / "runtimes/godot-3.2.3/godot");
  EXPECT_EQ(test::read_file(*exe), engine_bytes);
  struct stat st {};
  ASSERT_EQ(::stat(exe->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_FALSE(fs::exists(partial()));
  EXPECT_FALSE(fs::exists(dir / "runtimes/godot-3.2.3/godot.tmp"));

  auto events = host.events_named("install-progress");
  ASSERT_GE(events.size(), 2u);
  auto first = nlohmann::json::parse(events.front().payload);
  auto last = nlohmann::json::parse(events.back().payload);
  EXPECT_EQ(first["phase"], "runtime");
  EXPECT_EQ(first["doneBytes"], 0);
  EXPECT_EQ(last["doneBytes"], archive.size());
  EXPECT_EQ(last["totalBytes"], archive.size());
}

// The control is set to cancel, yet the call succeeds with no request and no event. This shows
// that an existing executable is checked for before the control is read.
TEST_F(EnsureRuntime, APresentExecutableNeedsNothing) {
  test::write_file(dir / "runtimes/godot-3.2.3/godot", "engine");
  control.store(install::kControlCancel);
  auto exe = ensure_runtime(context(), "3.2.3");
  ASSERT_TRUE(exe) << exe.error();
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(host.events().empty());
}

// A folder in place of the executable is not taken as present. The archive is still fetched once,
// and the failure comes only when the file is put into place.
TEST_F(EnsureRuntime, AFolderInThePlaceOfTheExecutableFailsAtTheMove) {
  fs::create_directories(dir / "runtimes/godot-3.2.3/godot/inside");
  auto exe = ensure_runtime(context(), "3.2.3");
  ASSERT_FALSE(exe);
  EXPECT_TRUE(exe.error().starts_with("Dateifehler: ")) << exe.error();
  EXPECT_EQ(archive_requests(), 1u);
}

// Pause and cancel each return their own word. No request reaches the server in either case, not
// even for the sums file.
TEST_F(EnsureRuntime, StopsBeforeTheFetchWhenPausedOrCancelled) {
  for (auto [value, text] : {std::pair{install::kControlPause, "PAUSED"}, {install::kControlCancel, "CANCELLED"}}) {
    control.store(value);
    auto exe = ensure_runtime(context(), "3.2.3");
    ASSERT_FALSE(exe);
    EXPECT_EQ(exe.error(), text);
  }
  EXPECT_TRUE(server.requests().empty());
}

// A 404 and a 503 both read as "not found". A sums file that lists only another platform's archive
// reads as a missing checksum. None of these three cases fetches the archive or leaves a partial
// file.
TEST_F(EnsureRuntime, SumsFailures) {
  struct Case {
    std::string label;
    Resp sums;
    std::string error;
  } cases[] = {
      {"no release", Resp::text(404, "not found"), "Godot 3.2.3 wurde nicht gefunden."},
      {"server error", Resp::text(503, "later"), "Godot 3.2.3 wurde nicht gefunden."},
      {"no line for the archive", Resp::text(200, "abc  Godot_v3.2.3-stable_win64.exe.zip\n"),
       "Keine Prüfsumme für Godot 3.2.3 gefunden."},
  };
  for (const auto& c : cases) {
    server.on("GET", base_path + "/3.2.3-stable/SHA512-SUMS.txt", c.sums);
    auto exe = ensure_runtime(context(), "3.2.3");
    ASSERT_FALSE(exe) << c.label;
    EXPECT_EQ(exe.error(), c.error) << c.label;
  }
  EXPECT_EQ(archive_requests(), 0u);
  EXPECT_FALSE(fs::exists(partial()));

  auto ctx = context();
  // A refused connection is reported with its own message, not as a missing release.
  ctx.base_url = test::refused_url("/base");
  auto offline = ensure_runtime(ctx, "3.2.3");
  ASSERT_FALSE(offline);
  EXPECT_EQ(offline.error(), "Keine Verbindung zum Server. Prüf deine Internetverbindung.");
}

// 128 hex characters is the length of a SHA-512 digest, so only the value is wrong. The bad
// download is deleted and the runtime folder is never created.
TEST_F(EnsureRuntime, AChecksumMismatchDeletesTheDownload) {
  serve(archive, std::string(128, 'a'));
  auto exe = ensure_runtime(context(), "3.2.3");
  ASSERT_FALSE(exe);
  EXPECT_EQ(exe.error(), "Godot-Download beschädigt (Prüfsumme falsch). Bitte erneut versuchen.");
  EXPECT_FALSE(fs::exists(partial()));
  EXPECT_FALSE(fs::exists(dir / "runtimes/godot-3.2.3"));
}

// The archive passes its checksum but holds only a 3.2.4 entry. The verified partial file is kept,
// so a second attempt asks only for bytes past its end.
TEST_F(EnsureRuntime, AnArchiveWithoutTheProgramKeepsItsVerifiedDownload) {
  const std::string other = test::make_zip({{.name = "Godot_v3.2.4-stable_x11.64", .content = "x"}});
  serve(other, hex_sha512(other));
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto exe = ensure_runtime(context(), "3.2.3");
    ASSERT_FALSE(exe);
    EXPECT_EQ(exe.error(), "Godot-Archiv enthält kein Programm.");
    EXPECT_EQ(test::read_file(partial()), other);
  }
  EXPECT_EQ(archive_requests(), 2u);  // the second asks past the end and gets 416
  EXPECT_FALSE(fs::exists(dir / "runtimes/godot-3.2.3"));

  // The partial file is removed first so the non-zip bytes are fetched fresh instead of resumed
  // onto the old archive.
  const std::string broken = "no zip at all";
  serve(broken, hex_sha512(broken));
  fs::remove(partial());
  auto exe = ensure_runtime(context(), "3.2.3");
  ASSERT_FALSE(exe);
  EXPECT_TRUE(exe.error().starts_with("Archiv beschädigt: ")) << exe.error();
}

// A 1000-byte partial file yields a single request for bytes=1000- onward. The installed engine
// matching byte for byte shows the rest was appended to the kept start.
TEST_F(EnsureRuntime, AnInterruptedDownloadResumes) {
  test::write_file(partial(), archive.substr(0, 1000));
  auto exe = ensure_runtime(context(), "3.2.3");
  ASSERT_TRUE(exe) << exe.error();
  auto requests = server.requests_to("GET", base_path + "/3.2.3-stable/" + names.archive);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Range"), "bytes=1000-");
  EXPECT_EQ(test::read_file(*exe), engine_bytes);
}

// Answers with `answer` once `gate` is open (waiting 10 s at most).
test::Handler held_archive(std::shared_future<void> gate, Resp answer) {
  // The 10 s limit lets the server answer even if the gate is never opened, so a failed test does
  // not hang.
  return [gate, answer](const test::Req&) {
    gate.wait_for(std::chrono::seconds(10));
    return answer;
  };
}

// Only one archive request may reach the server, yet both calls return the installed executable.
// The second call has its own control, so it does not share the first one's state.
TEST_F(EnsureRuntime, TwoInstallsOfOneVersionFetchItOnce) {
  // The first install's archive answer waits for the second install to have started, so the two
  // always overlap: the second finds the version being fetched, whatever the scheduling.
  std::promise<void> second_started;
  server.on("GET", base_path + "/3.2.3-stable/" + names.archive,
            held_archive(second_started.get_future().share(),
                         Resp{.body = archive, .head_delay = std::chrono::milliseconds(100), .piece_size = 4096,
                              .piece_delay = std::chrono::milliseconds(5), .ranges = true}));
  std::expected<fs::path, std::string> a, b;
  install::DownloadControl other{install::kControlRun};
  std::thread first([&] { a = ensure_runtime(context(), "3.2.3"); });
  // Two requests means the sums file and then the archive, so the first call is inside its
  // download.
  const bool downloading = server.wait_for_requests(2);  // the first one is downloading
  std::thread second([&] {
    auto ctx = context();
    ctx.control = &other;
    second_started.set_value();
    b = ensure_runtime(ctx, "3.2.3");
  });
  first.join();
  second.join();
  ASSERT_TRUE(downloading);
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(archive_requests(), 1u);
  EXPECT_EQ(test::read_file(*a), engine_bytes);
}

// The waiting call is paused and must return "PAUSED" well within 2 s, while the first download is
// still held. The gate opens only after it returns, and the first install must then still succeed.
TEST_F(EnsureRuntime, AnInstallWaitingForTheSameVersionCanBeStopped) {
  // The first install's archive answer is held until the second call has returned: the first one
  // is still downloading when the second looks, however slow the machine.
  std::promise<void> second_done;
  server.on("GET", base_path + "/3.2.3-stable/" + names.archive,
            held_archive(second_done.get_future().share(),
                         Resp{.body = archive, .piece_size = 4096, .piece_delay = std::chrono::milliseconds(20),
                              .ranges = true}));
  std::expected<fs::path, std::string> a;
  std::thread first([&] { a = ensure_runtime(context(), "3.2.3"); });
  const bool downloading = server.wait_for_requests(2);  // the first one is downloading
  install::DownloadControl waiting{install::kControlPause};
  auto ctx = context();
  ctx.control = &waiting;
  const auto started = std::chrono::steady_clock::now();
  auto b = ensure_runtime(ctx, "3.2.3");
  const auto took = std::chrono::steady_clock::now() - started;
  second_done.set_value();
  first.join();
  ASSERT_TRUE(downloading);
  EXPECT_LT(took, std::chrono::seconds(2));  // far less than the held download
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error(), "PAUSED");
  ASSERT_TRUE(a) << a.error();
}

}  // namespace
}  // namespace forge::runtime
