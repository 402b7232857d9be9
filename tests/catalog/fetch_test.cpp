// The catalog fetch against a loopback code host: the source file's rules, which games are looked
// up, and how a failure anywhere fails the whole fetch.
#include "catalog/source.hpp"

#include <gtest/gtest.h>

#include <fmt/core.h>

#include "common/errors.hpp"
#include "support/https_server.hpp"

namespace forge::catalog {
namespace {

using namespace std::chrono_literals;
using test::HttpsServer;
using test::Resp;

// The url, author and body fields are extra. The body's "## Neu" heading becomes the note title
// "Neu", and the date part of published_at becomes "2024-03-15".
std::string release_json(const std::string& tag, const std::string& assets) {
  return fmt::format(R"({{"url":"x","tag_name":"{}","body":"## Neu\n- eins","published_at":"2024-03-15T10:20:30Z",)"
                     R"("assets":[{}],"author":{{"login":"a"}}}})",
                     tag, assets);
}

// The "id" field is extra and goes unused by the expectations.
std::string asset_json(const std::string& name, uint64_t size, const std::string& url) {
  return fmt::format(R"({{"name":"{}","size":{},"browser_download_url":"{}","id":9}})", name, size, url);
}

class CatalogFetch : public ::testing::Test {
 protected:
  http::ClientConfig quick() {
    auto c = server.client_config();
    c.connect_timeout = 2s;
    c.read_timeout = 2s;
    return c;
  }

  void serve_source(const std::string& games) { server.on("GET", "/raw/games.json", Resp::json(200, games)); }
  void serve_release(const std::string& repo, Resp answer) {
    server.on("GET", "/api/repos/" + repo + "/releases/latest", std::move(answer));
  }
  // Counts only requests under /api/, i.e. release lookups; the source request under /raw is not
  // counted.
  size_t lookups() const {
    size_t n = 0;
    for (const auto& r : server.requests())
      if (r.path.starts_with("/api/")) ++n;
    return n;
  }
  std::expected<std::vector<CatalogEntry>, std::string> fetch() { return fetch_catalog(*client, sources); }

  HttpsServer server;
  // server is declared first, so its client config exists when this initialiser runs.
  std::shared_ptr<http::Client> client = http::Client::create(quick()).value();
  CatalogSources sources{server.url("/raw/games.json"), server.url("/api")};
};

TEST_F(CatalogFetch, BuildsEntriesInFileOrderAndLooksUpOnlyObtainableGames) {
  // The 65-character id, "Space-Race" and "a b" are left out of the result, and none of them is
  // looked up. That leaves five of the eight games, including a second game whose id is also
  // "moon".
  const std::string long_id(65, 'a');
  serve_source(R"({"games":[
    {"id":"moon","name":"Mond","repo":"tolvara/moon","pack":"moon.pck","description":"Ein Spiel. Mehr.",
     "tags":["a","b"],"unknown":{"x":[1,2]}},
    {"id":"Space-Race","name":"Gross","repo":"tolvara/moon"},
    {"id":"a b","name":"Leer","repo":"tolvara/moon"},
    {"id":")" + long_id + R"(","name":"Lang","repo":"tolvara/moon"},
    {"id":"sun","name":"Sonne","status":"available","description":"Bald: hier"},
    {"id":"beta","name":"Beta","repo":"tolvara/beta","status":"beta"},
    {"id":"moon","name":"Mond 2","repo":"tolvara/moon","asset_prefix":"moon-linux","asset_suffix":null,
     "tagline":"","palette":["rot","blau"],"status":"available"},
    {"id":"star","name":"Stern","repo":"tolvara/star"}
  ]})");
  // Two zip assets: the plain moon entry takes moon-win.zip (1234 bytes), while the one with
  // asset_prefix "moon-linux" takes moon-linux.zip (99 bytes).
  serve_release("tolvara/moon", Resp::json(200, release_json("v1.2", asset_json("moon-win.zip", 1234, "https://h/win") +
                                                                          "," +
                                                                          asset_json("moon-linux.zip", 99, "https://h/lx"))));
  // star's release offers only a .tar.gz, which fits no game here.
  serve_release("tolvara/star", Resp::json(200, release_json("v0.1", asset_json("star.tar.gz", 5, "https://h/s"))));

  auto entries = fetch();
  ASSERT_TRUE(entries) << entries.error();
  ASSERT_EQ(entries->size(), 5u);
  const auto& moon = (*entries)[0];
  EXPECT_EQ(moon.game.id, "moon");
  EXPECT_EQ(moon.game.name, "Mond");
  // Without a tagline, one is taken from the description: "Ein Spiel. Mehr." gives "Ein Spiel."
  // and "Bald: hier" gives "Bald.". moon2 sets "" explicitly and keeps it.
  EXPECT_EQ(moon.game.tagline, "Ein Spiel.");
  EXPECT_EQ(moon.game.description, "Ein Spiel. Mehr.");
  EXPECT_EQ(moon.game.status, "available");
  EXPECT_EQ(moon.game.version, "v1.2");
  EXPECT_EQ(moon.game.sizeBytes, 1234u);
  EXPECT_EQ(moon.game.tags, (std::vector<std::string>{"a", "b"}));
  // Without a palette in the file, the game gets default_palette of its id.
  EXPECT_EQ(moon.game.palette, default_palette("moon"));
  EXPECT_TRUE(moon.game.achievements.empty());
  ASSERT_EQ(moon.game.releaseNotes.size(), 1u);
  EXPECT_EQ(moon.game.releaseNotes[0].date, "2024-03-15");
  EXPECT_EQ(moon.game.releaseNotes[0].title, "Neu");
  EXPECT_EQ(moon.asset_url, "https://h/win");
  EXPECT_EQ(moon.pack, "moon.pck");

  const auto& sun = (*entries)[1];
  EXPECT_EQ(sun.game.id, "sun");
  // sun has no repo, so its "available" status in the file becomes coming-soon. beta has a repo
  // but status "beta", and it is not looked up at all.
  EXPECT_EQ(sun.game.status, "coming-soon");
  EXPECT_EQ(sun.game.tagline, "Bald.");
  EXPECT_EQ(sun.game.version, "");
  EXPECT_TRUE(sun.game.releaseNotes.empty());
  EXPECT_TRUE(sun.game.tags.empty());
  EXPECT_FALSE(sun.asset_url.has_value());
  EXPECT_FALSE(sun.pack.has_value());

  const auto& beta = (*entries)[2];
  EXPECT_EQ(beta.game.status, "coming-soon");
  EXPECT_EQ(beta.game.version, "");

  const auto& moon2 = (*entries)[3];
  EXPECT_EQ(moon2.game.name, "Mond 2");
  EXPECT_EQ(moon2.game.tagline, "");
  EXPECT_EQ(moon2.game.palette, (std::array<std::string, 2>{"rot", "blau"}));
  EXPECT_EQ(moon2.asset_url, "https://h/lx");
  EXPECT_EQ(moon2.game.sizeBytes, 99u);

  // A release without a fitting asset: coming-soon, yet with version and note.
  const auto& star = (*entries)[4];
  EXPECT_EQ(star.game.status, "coming-soon");
  EXPECT_EQ(star.game.version, "v0.1");
  EXPECT_EQ(star.game.releaseNotes.size(), 1u);
  EXPECT_EQ(star.game.sizeBytes, 0u);
  EXPECT_FALSE(star.asset_url.has_value());

  // One source request, then one lookup per obtainable game, in file order.
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].path, "/raw/games.json");
  EXPECT_EQ(requests[1].path, "/api/repos/tolvara/moon/releases/latest");
  EXPECT_EQ(requests[2].path, "/api/repos/tolvara/moon/releases/latest");
  EXPECT_EQ(requests[3].path, "/api/repos/tolvara/star/releases/latest");
  // Lookups send these fixed Accept and User-Agent headers, with no Authorization or If-None-Match
  // header and no query string.
  EXPECT_EQ(requests[1].header("Accept"), "application/vnd.github+json");
  EXPECT_EQ(requests[1].header("User-Agent"), "TolvaraForgeLauncher/0.2.0");
  EXPECT_FALSE(requests[1].header("Authorization"));
  EXPECT_FALSE(requests[1].header("If-None-Match"));
  EXPECT_EQ(requests[1].query, "");
}

// Traversal, a query, a fragment, a single segment, "..", an empty text and null each fail the
// repo name check. The games are still listed as coming-soon, and the fallback would answer any
// request, so zero lookups proves none was sent.
TEST_F(CatalogFetch, ARepositoryTextThatIsNoRepositoryNameSendsNoRequest) {
  serve_source(R"({"games":[
    {"id":"a","name":"A","repo":"../../orgs/x"},
    {"id":"b","name":"B","repo":"tolvara/moon/../../x"},
    {"id":"c","name":"C","repo":"tolvara/moon?page=2"},
    {"id":"d","name":"D","repo":"tolvara"},
    {"id":"e","name":"E","repo":"tolvara/moon#x"},
    {"id":"f","name":"F","repo":"tolvara/.."},
    {"id":"g","name":"G","repo":""},
    {"id":"h","name":"H","repo":null}
  ]})");
  server.fallback([](const test::Req&) { return Resp::json(200, release_json("v9", asset_json("x.zip", 1, "https://h/x"))); });
  auto entries = fetch();
  ASSERT_TRUE(entries) << entries.error();
  ASSERT_EQ(entries->size(), 8u);
  for (const auto& e : *entries) {
    EXPECT_EQ(e.game.status, "coming-soon") << e.game.id;
    EXPECT_EQ(e.game.version, "") << e.game.id;
    EXPECT_FALSE(e.asset_url.has_value()) << e.game.id;
  }
  EXPECT_EQ(lookups(), 0u);
}

TEST_F(CatalogFetch, AnEmptyGameListIsASuccess) {
  serve_source(R"({"games":[]})");
  auto entries = fetch();
  ASSERT_TRUE(entries) << entries.error();
  EXPECT_TRUE(entries->empty());
}

TEST_F(CatalogFetch, ASourceFileThatIsNotACatalogFailsTheFetch) {
  // All of these fail with the "Netzwerkfehler: error decoding response body: " prefix before any
  // lookup. One bad game fails the whole file, and so do trailing text, a byte-order mark and a
  // positional game of ten values.
  const std::pair<const char*, std::string> cases[] = {
      {"not json", "<html>"},
      {"no games", R"({"spiele":[]})"},
      {"game without name", R"({"games":[{"id":"moon","repo":"a/b"}]})"},
      {"game without id", R"({"games":[{"name":"Mond"}]})"},
      {"description null", R"({"games":[{"id":"moon","name":"M","description":null}]})"},
      {"tags null", R"({"games":[{"id":"moon","name":"M","tags":null}]})"},
      {"name a number", R"({"games":[{"id":"moon","name":1}]})"},
      {"tags a string", R"({"games":[{"id":"moon","name":"M","tags":"a"}]})"},
      {"game a string", R"({"games":["moon"]})"},
      {"key twice", R"({"games":[{"id":"moon","name":"M","name":"N"}]})"},
      {"palette of one", R"({"games":[{"id":"moon","name":"M","palette":["#fff"]}]})"},
      {"palette of three", R"({"games":[{"id":"moon","name":"M","palette":["a","b","c"]}]})"},
      {"array of ten", R"({"games":[["moon","M",null,null,null,null,"",null,[],null]]})"},
      {"trailing text", R"({"games":[]} x)"},
      {"byte-order mark", "\xEF\xBB\xBF{\"games\":[]}"},
      {"a bad game among good ones", R"({"games":[{"id":"sun","name":"S"},{"id":"moon"}]})"},
  };
  for (const auto& [what, body] : cases) {
    // Requests are cleared per case, so lookups() counts only this case.
    server.clear_requests();
    serve_source(body);
    auto entries = fetch();
    ASSERT_FALSE(entries) << what;
    EXPECT_TRUE(entries.error().starts_with("Netzwerkfehler: error decoding response body: ")) << what << ": " << entries.error();
    EXPECT_EQ(lookups(), 0u) << what;
  }
}

TEST_F(CatalogFetch, ASourceFileGivenAsArraysIsRead) {
  // The file is an array wrapping the game list, and each game is eleven positional values. "D. x"
  // is the description and gives the tagline "D."; the last value is the status.
  serve_source(R"([[["moon","M",null,null,null,"p.pck","D. x",null,[],null,"coming-soon"]]])");
  auto entries = fetch();
  ASSERT_TRUE(entries) << entries.error();
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].game.tagline, "D.");
  EXPECT_EQ((*entries)[0].pack, "p.pck");
}

TEST_F(CatalogFetch, SourceRequestFailuresUseTheNetworkTexts) {
  // Failed source requests carry the "Netzwerkfehler: " prefix with the HTTP error and URL, while
  // a refused connection gives kNoConnectionText.
  server.on("GET", "/raw/games.json", Resp::text(404, "nope"));
  auto missing = fetch();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), fmt::format("Netzwerkfehler: HTTP status client error (404 Not Found) for url ({})",
                                         sources.catalog_url));

  server.on("GET", "/raw/games.json", Resp::text(503, "busy"));
  auto busy = fetch();
  ASSERT_FALSE(busy);
  EXPECT_TRUE(busy.error().starts_with("Netzwerkfehler: HTTP status server error (503")) << busy.error();

  sources.catalog_url = test::refused_url("/games.json");
  auto refused = fetch();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kNoConnectionText);
}

// Lookups run one by one in file order, and g3's failure ends the fetch. lookups() == 3 counts g1,
// g2 and g3.
TEST_F(CatalogFetch, AFailedLookupFailsTheWholeFetchAndStopsThere) {
  serve_source(R"({"games":[
    {"id":"g1","name":"Eins","repo":"t/g1"},
    {"id":"g2","name":"Zwei","repo":"t/g2"},
    {"id":"g3","name":"Drei","repo":"t/g3"},
    {"id":"g4","name":"Vier","repo":"t/g4"},
    {"id":"g5","name":"Fünf","repo":"t/g5"}
  ]})");
  const std::string ok = release_json("v1", asset_json("g.zip", 1, "https://h/g.zip"));
  for (const char* repo : {"t/g1", "t/g2", "t/g4", "t/g5"}) serve_release(repo, Resp::json(200, ok));

  struct Case {
    const char* what;
    Resp answer;
    std::string error_prefix;
  };
  const std::string url = server.url("/api/repos/t/g3/releases/latest");
  // HTTP errors from a lookup are prefixed with "Release von Drei nicht gefunden: " and the game's
  // name. An undecodable release or a body cut short instead gets the network prefix.
  const Case cases[] = {
      {"no release", Resp::json(404, R"({"message":"Not Found"})"),
       fmt::format("Release von Drei nicht gefunden: HTTP status client error (404 Not Found) for url ({})", url)},
      {"rate limit", Resp::json(403, R"({"message":"rate limit"})"),
       "Release von Drei nicht gefunden: HTTP status client error (403 Forbidden)"},
      {"server error", Resp::json(502, "{}"), "Release von Drei nicht gefunden: HTTP status server error (502"},
      {"not a release", Resp::json(200, R"({"tag_name":"v1"})"), "Netzwerkfehler: error decoding response body: "},
      {"size negative", Resp::json(200, release_json("v1", R"({"name":"g.zip","size":-1,"browser_download_url":"https://h/g"})")),
       "Netzwerkfehler: error decoding response body: "},
      {"cut short", Resp{.status = 200, .body = ok, .cut_after = 10}, "Netzwerkfehler: "},
  };
  for (const Case& c : cases) {
    server.clear_requests();
    serve_release("t/g3", c.answer);
    auto entries = fetch();
    ASSERT_FALSE(entries) << c.what;
    EXPECT_TRUE(entries.error().starts_with(c.error_prefix)) << c.what << ": " << entries.error();
    EXPECT_EQ(lookups(), 3u) << c.what;  // g4 and g5 are never looked up
  }
}

// Each piece waits 10s against a 300ms read limit. The source request and a lookup both report
// this as kNoConnectionText.
TEST_F(CatalogFetch, AnAnswerThatStallsPastTheReadLimitGivesTheNoConnectionText) {
  auto config = quick();
  config.read_timeout = 300ms;
  // fetch() reads the client member, so replacing it here applies the shorter limit.
  client = http::Client::create(config).value();
  // The head arrives, then the body waits far longer than one read may.
  const Resp stalled{.status = 200, .body = R"({"games":[]})", .piece_size = 4, .piece_delay = 10s};

  server.on("GET", "/raw/games.json", stalled);
  auto source = fetch();
  ASSERT_FALSE(source);
  EXPECT_EQ(source.error(), kNoConnectionText);

  serve_source(R"({"games":[{"id":"g1","name":"Eins","repo":"t/g1"}]})");
  serve_release("t/g1", stalled);
  auto lookup = fetch();
  ASSERT_FALSE(lookup);
  EXPECT_EQ(lookup.error(), kNoConnectionText);
}

// A lookup that cannot connect reports the same text as a source that cannot connect.
TEST_F(CatalogFetch, ALookupThatCannotConnectGivesTheNoConnectionText) {
  serve_source(R"({"games":[{"id":"g1","name":"Eins","repo":"t/g1"}]})");
  sources.release_api_url = test::refused_url("/api");
  auto entries = fetch();
  ASSERT_FALSE(entries);
  EXPECT_EQ(entries.error(), kNoConnectionText);
}

}  // namespace
}  // namespace forge::catalog
