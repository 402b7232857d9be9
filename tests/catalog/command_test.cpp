// get_catalog: when it answers from memory, when it fetches, the offline answer, and the rule
// that the file is written before memory changes.
#include "catalog/command.hpp"

#include <gtest/gtest.h>

#include <fmt/core.h>

#include "catalog/cache_file.hpp"
#include "common/time.hpp"
#include "lib/dispatcher.hpp"
#include "support/fake_host.hpp"
#include "support/https_server.hpp"
#include "support/temp_dir.hpp"

namespace forge::catalog {
namespace {

using namespace std::chrono_literals;
using test::HttpsServer;
using test::Resp;

// Installed through set_clock_for_tests, so every fetch gets the same fetchedAt stamp.
class FixedClock : public Clock {
 public:
  std::chrono::system_clock::time_point now_utc() const override {
    // 2026-01-02T03:04:05.999Z: the fraction is cut off, never rounded up.
    return std::chrono::system_clock::from_time_t(1767323045) + 999ms;
  }
};

// A minimal entry. Its other fields keep their defaults, which the save and read below accept.
CatalogEntry cached_entry(std::string id) {
  CatalogEntry e;
  e.game.id = std::move(id);
  e.game.name = "Alt";
  e.game.status = "available";
  e.asset_url = "https://h/old.zip";
  return e;
}

// moon has a repo and so costs one release lookup; sun has none and is listed without a request. A
// full fetch is therefore two requests.
const char* const kSource = R"({"games":[{"id":"moon","name":"Mond","repo":"t/moon"},{"id":"sun","name":"Sonne"}]})";
// moon.zip gives the version "v2" and the asset_url the tests expect.
const char* const kRelease =
    R"({"tag_name":"v2","assets":[{"name":"moon.zip","size":7,"browser_download_url":"https://h/moon.zip"}]})";

class GetCatalog : public ::testing::Test {
 protected:
  // The clock is installed before any call. The client is built from the server's own client
  // config with two-second limits, so refused or failing cases end quickly.
  void SetUp() override {
    set_clock_for_tests(&fixed);
    auto config = server.client_config();
    config.connect_timeout = 2s;
    config.read_timeout = 2s;
    state.data_dir = dir.path();
    state.http_client = http::Client::create(config).value();
    server.on("GET", "/raw/games.json", Resp::json(200, kSource));
    server.on("GET", "/api/repos/t/moon/releases/latest", Resp::json(200, kRelease));
  }
  // The clock is reset to nullptr so later tests do not inherit the fixed time.
  void TearDown() override { set_clock_for_tests(nullptr); }

  // Memory and disk start with one cached game.
  void start_with_cache() {
    // Disk and memory start with the same cache. cached_file keeps the exact text so later
    // failures can prove the file was not rewritten.
    CatalogCache cache{"2025-12-31T23:59:59Z", {cached_entry("old")}};
    ASSERT_TRUE(save_catalog_cache(dir.path(), cache));
    state.catalog.value = cache;
    cached_file = test::read_file(dir / "catalog-cache.json");
  }
  std::expected<CatalogResponse, std::string> call(bool refresh) { return get_catalog(state, refresh, sources); }
  // The state is copied under the catalog mutex, so the read does not race a writer of
  // state.catalog.value.
  CatalogCache in_memory() {
    std::lock_guard lock(state.catalog.mutex);
    return state.catalog.value;
  }

  FixedClock fixed;
  test::TempDir dir;
  HttpsServer server;
  AppState state;
  // Members are initialised in declaration order, so server already exists when its url() builds
  // these addresses.
  CatalogSources sources{server.url("/raw/games.json"), server.url("/api")};
  std::string cached_file;
};

TEST_F(GetCatalog, WithoutACacheItFetchesSavesAndReplacesEvenWithoutRefresh) {
  auto first = call(false);
  ASSERT_TRUE(first) << first.error();
  EXPECT_FALSE(first->offline);
  EXPECT_EQ(first->fetchedAt, "2026-01-02T03:04:05Z");
  EXPECT_FALSE(first->error.has_value());
  ASSERT_EQ(first->games.size(), 2u);
  EXPECT_EQ(first->games[0].id, "moon");
  EXPECT_EQ(first->games[0].version, "v2");
  EXPECT_EQ(first->games[1].status, "coming-soon");

  CatalogCache on_disk = read_catalog_cache(dir.path());
  // After a fetch, disk and memory hold the same catalog, compared through the same pretty
  // printer.
  EXPECT_EQ(json::to_pretty(on_disk), json::to_pretty(in_memory()));
  EXPECT_EQ(on_disk.fetched_at, "2026-01-02T03:04:05Z");
  ASSERT_EQ(on_disk.entries.size(), 2u);
  EXPECT_EQ(on_disk.entries[0].asset_url, "https://h/moon.zip");

  // With games in memory a call without refresh needs nothing else; one with refresh fetches.
  server.clear_requests();
  ASSERT_TRUE(call(false));
  EXPECT_TRUE(server.requests().empty());
  ASSERT_TRUE(call(true));
  // A refresh costs the source request plus the single lookup for moon.
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(GetCatalog, WithoutRefreshTheCachedGamesAnswerAtOnce) {
  start_with_cache();
  auto answer = call(false);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_FALSE(answer->offline);
  EXPECT_EQ(answer->fetchedAt, "2025-12-31T23:59:59Z");
  ASSERT_EQ(answer->games.size(), 1u);
  EXPECT_EQ(answer->games[0].id, "old");
  EXPECT_TRUE(server.requests().empty());
}

// catalog_from_memory gives nothing while memory holds no games. Once games are held, it gives the
// same answer as a call without refresh.
TEST_F(GetCatalog, FromMemoryGivesTheAnswerWithoutRefreshOnlyWhenGamesAreHeld) {
  EXPECT_FALSE(catalog_from_memory(state));
  start_with_cache();
  auto quick = catalog_from_memory(state);
  ASSERT_TRUE(quick);
  auto answer = call(false);
  ASSERT_TRUE(answer) << answer.error();
  // The comparison uses compact JSON, so every field of the two answers must agree.
  EXPECT_EQ(json::to_compact(*quick), json::to_compact(*answer));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(GetCatalog, AFailedFetchAnswersTheCacheOfflineAndChangesNothing) {
  start_with_cache();
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string error;
  };
  const std::string release_url = server.url("/api/repos/t/moon/releases/latest");
  // Each arrange changes the shared sources and server in turn, so the second case first restores
  // catalog_url. A lookup error is prefixed with the game's name ("Mond") and carries the release
  // URL.
  const Case cases[] = {
      {"source unreachable", [&] { sources.catalog_url = test::refused_url("/games.json"); },
       "Keine Verbindung zum Server. Prüf deine Internetverbindung."},
      {"lookup refused",
       [&] {
         sources.catalog_url = server.url("/raw/games.json");
         server.on("GET", "/api/repos/t/moon/releases/latest", Resp::json(404, "{}"));
       },
       fmt::format("Release von Mond nicht gefunden: HTTP status client error (404 Not Found) for url ({})", release_url)},
  };
  for (const Case& c : cases) {
    c.arrange();
    auto answer = call(true);
    ASSERT_TRUE(answer) << c.what << ": " << answer.error();
    EXPECT_TRUE(answer->offline) << c.what;
    EXPECT_EQ(answer->error, c.error) << c.what;
    EXPECT_EQ(answer->fetchedAt, "2025-12-31T23:59:59Z") << c.what;
    ASSERT_EQ(answer->games.size(), 1u) << c.what;
    EXPECT_EQ(answer->games[0].id, "old") << c.what;
    // The failed fetch rewrote neither the file nor memory.
    EXPECT_EQ(test::read_file(dir / "catalog-cache.json"), cached_file) << c.what;
    EXPECT_EQ(in_memory().entries.size(), 1u) << c.what;
  }
}

// With nothing cached there is no offline answer to give, so the call fails with the lookup's text
// and nothing is saved.
TEST_F(GetCatalog, AFailedFetchWithoutACatalogIsRejectedWithItsText) {
  server.on("GET", "/api/repos/t/moon/releases/latest", Resp::json(403, "{}"));
  auto answer = call(false);
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("Release von Mond nicht gefunden: HTTP status client error (403 Forbidden)"))
      << answer.error();
  EXPECT_TRUE(in_memory().entries.empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "catalog-cache.json"));
}

// An empty list is a successful fetch. It replaces the cached games and is saved with the new
// timestamp.
TEST_F(GetCatalog, AnEmptyFetchedListReplacesTheCachedGames) {
  start_with_cache();
  server.on("GET", "/raw/games.json", Resp::json(200, R"({"games":[]})"));
  auto answer = call(true);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_FALSE(answer->offline);
  EXPECT_TRUE(answer->games.empty());
  EXPECT_EQ(answer->fetchedAt, "2026-01-02T03:04:05Z");
  EXPECT_TRUE(in_memory().entries.empty());
  EXPECT_EQ(test::read_file(dir / "catalog-cache.json"),
            "{\n  \"fetched_at\": \"2026-01-02T03:04:05Z\",\n  \"entries\": []\n}");

  // An empty catalog makes the next call fetch, even without refresh.
  server.clear_requests();
  ASSERT_TRUE(call(false));
  // No games are held, so even refresh=false fetches. With an empty list, no lookups follow the
  // one source request.
  EXPECT_EQ(server.requests().size(), 1u);
}

// The file is written before memory changes. A save into the missing folder fails, the folder is
// not created, and memory keeps the old timestamp and entry, which the next call without refresh
// still serves.
TEST_F(GetCatalog, AFailedSaveIsRejectedAndKeepsTheCatalogInMemory) {
  start_with_cache();
  state.data_dir = dir / "removed";
  auto answer = call(true);
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("Dateifehler: ")) << answer.error();
  EXPECT_FALSE(std::filesystem::exists(dir / "removed"));

  CatalogCache memory = in_memory();
  EXPECT_EQ(memory.fetched_at, "2025-12-31T23:59:59Z");
  ASSERT_EQ(memory.entries.size(), 1u);
  auto again = call(false);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->games[0].id, "old");
}

// Keys come in the order games, offline, fetchedAt, error, and an absent timestamp or error is
// written as null.
TEST(CatalogResponseJson, IsCompactWithAllFourKeysInOrder) {
  CatalogEntry entry;
  entry.game.id = "moon";
  entry.game.palette = {"#1", "#2"};
  entry.game.releaseNotes = {ReleaseNote{"v1", "", std::nullopt, {}}};
  CatalogCache cache{std::nullopt, {entry}};
  EXPECT_EQ(json::to_compact(catalog_response(cache, false, std::nullopt)),
            R"({"games":[{"id":"moon","name":"","tagline":"","description":"","status":"","version":"",)"
            R"("sizeBytes":0,"tags":[],"palette":["#1","#2"],"achievements":[],)"
            R"("releaseNotes":[{"version":"v1","date":"","title":null,"items":[]}]}],)"
            R"("offline":false,"fetchedAt":null,"error":null})");
  cache.fetched_at = "2026-01-02T03:04:05Z";
  cache.entries.clear();
  EXPECT_EQ(json::to_compact(catalog_response(cache, true, "Netzwerkfehler: x")),
            R"({"games":[],"offline":true,"fetchedAt":"2026-01-02T03:04:05Z","error":"Netzwerkfehler: x"})");
}

// Without refresh and with games in memory the call needs neither network nor disk: the
// dispatcher answers it before it returns, on the UI thread, so the answer reaches the page ahead
// of the answers of the page's later calls. (A refresh or an empty catalog fetches in a task.)
TEST(GetCatalogCommand, TheDispatcherAnswersTheGamesInMemoryAtOnceAsCompactJson) {
  // The app manages the shared state that the handler looks up. ReplyProbe::peek only sees a reply
  // that was already delivered when handle_invoke returned.
  test::TempDir dir;
  test::FakeHost host;
  auto app = std::make_shared<platform::App>(host);
  auto state = std::make_shared<AppState>();
  state->data_dir = dir.path();
  state->catalog.value = CatalogCache{"2026-01-02T03:04:05Z", {cached_entry("old")}};
  app->manage(state);

  test::ReplyProbe probe;
  ASSERT_TRUE(lib::handle_invoke(app, platform::Invoke{"get_catalog", {{"refresh", false}}, "main", probe.reply()}));
  auto answer = probe.peek();
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->ok) << answer->payload;
  EXPECT_TRUE(answer->payload.starts_with(R"({"games":[{"id":"old","name":"Alt",)")) << answer->payload;
  EXPECT_TRUE(answer->payload.ends_with(R"(],"offline":false,"fetchedAt":"2026-01-02T03:04:05Z","error":null})"))
      << answer->payload;
}

}  // namespace
}  // namespace forge::catalog
