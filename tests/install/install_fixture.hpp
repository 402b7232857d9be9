// A data folder, a loopback shop with one game archive and one engine build, and the state an
// install runs against.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/digest.hpp"
#include "install/pipeline.hpp"
#include "runtime/engine.hpp"
#include "state/app_state.hpp"
#include "support/fake_host.hpp"
#include "support/https_server.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_writer.hpp"

namespace forge::install::testing {

namespace fs = std::filesystem;

// Lets a test act when a phase of "install-progress" is sent (on the install's thread).
class HookHost : public test::FakeHost {
 public:
  // Set by a test and called synchronously inside emit on the install's thread, so a pause, cancel
  // or running mark issued here takes effect at exactly that point of the install.
  std::function<void(const nlohmann::json&)> on_progress;
  // The base host records the event before the hook runs, so events_named still sees it even if
  // the hook's assertion fails and returns early.
  void emit(const std::string& event, const std::string& payload) override {
    FakeHost::emit(event, payload);
    if (event == "install-progress" && on_progress) on_progress(nlohmann::json::parse(payload));
  }
  // The phases of the install-progress events, repeats folded ("game", "unpack", ...).
  std::vector<std::string> phases() const {
    // Only adjacent repeats are folded: game, game, unpack, runtime, runtime, done becomes game,
    // unpack, runtime, done, while a phase that comes back later would appear twice.
    std::vector<std::string> out;
    for (const auto& e : events_named("install-progress")) {
      std::string phase = nlohmann::json::parse(e.payload)["phase"];
      if (out.empty() || out.back() != phase) out.push_back(phase);
    }
    return out;
  }
};

// Hex digest of a whole byte string; serve_engine writes it for the engine archive so the
// install's checksum comparison passes.
inline std::string hex_sha512(std::string_view bytes) {
  Sha512 h;
  h.update(bytes);
  return to_hex(h.finish());
}

class InstallFixture : public ::testing::Test {
 protected:
  static constexpr const char* kBase = "/godotengine/godot-builds/releases/download";

  // The default game has a pack header of 3.2.0 and engine 3.2 is served, so a plain install of
  // "g" needs no other engine.
  InstallFixture() {
    state->data_dir = dir.path();
    state->http_client = client;
    game_archive = game_zip("1.0", 3, 2, 0);
    serve_game("/games/g.zip", game_archive);
    serve_engine("3.2");
    add_entry("g", "1.0", server.url("/games/g.zip"));
  }

  // The major, minor and patch numbers go into the pack header, which selects the engine:
  // game_zip(tag, 3, 3, 0) makes the install look for engine 3.3. The pack is the only entry
  // stored with method 8.
  std::string game_zip(const std::string& tag, uint32_t major, uint32_t minor, uint32_t patch) {
    return test::make_zip({{.name = "readme.txt", .content = "version " + tag},
                           {.name = "assets/level.bin", .content = test::pattern_bytes(0, 100'000)},
                           {.name = "data/game.pck", .content = test::pack_bytes(major, minor, patch, tag), .method = 8}});
  }
  // A nonzero delay splits the body into 512-byte pieces with that pause between them, giving a
  // hook time to pause or cancel mid-download; zero sends one body. Range support lets a resumed
  // download ask "bytes=N-".
  void serve_game(const std::string& path, const std::string& zip, std::chrono::milliseconds piece_delay = {}) {
    server.on("GET", path,
              test::Resp{.body = zip, .piece_size = piece_delay.count() ? 512u : 0u, .piece_delay = piece_delay,
                         .ranges = true});
  }
  // Overwrites engine_archive, so after serving a second version the member holds the last one.
  // The checksum file has one line: hex digest, two spaces, archive name.
  void serve_engine(const std::string& version, std::chrono::milliseconds piece_delay = {}) {
    const auto names = runtime::engine_names(version);
    engine_archive = test::make_zip({{.name = names.entry, .content = "engine " + version + test::pattern_bytes(0, 20'000)}});
    const std::string release = std::string(kBase) + "/" + names.tag;
    server.on("GET", release + "/SHA512-SUMS.txt",
              test::Resp::text(200, hex_sha512(engine_archive) + "  " + names.archive + "\n"));
    server.on("GET", release + "/" + names.archive,
              test::Resp{.body = engine_archive, .piece_size = piece_delay.count() ? 256u : 0u,
                         .piece_delay = piece_delay, .ranges = true});
  }
  // Any entry with the same id is dropped before the new one is appended, so calling this again
  // switches the shop to a new version or URL of that game.
  void add_entry(const std::string& id, const std::string& version, std::optional<std::string> url,
                 std::optional<std::string> pack = std::nullopt, const std::string& status = "available") {
    catalog::CatalogEntry e;
    e.game.id = id;
    e.game.name = id;
    e.game.status = status;
    e.game.version = version;
    e.asset_url = std::move(url);
    e.pack = std::move(pack);
    std::lock_guard lock(state->catalog.mutex);
    auto& entries = state->catalog.value.entries;
    std::erase_if(entries, [&](const catalog::CatalogEntry& x) { return x.game.id == id; });
    entries.push_back(std::move(e));
  }
  // The client is passed as a raw pointer; the fixture's shared_ptr keeps it alive for the test's
  // duration.
  InstallEnv env() { return InstallEnv{&host, client.get(), server.url(kBase)}; }
  std::vector<Installation> installs() const {
    // Returns a copy taken under the lock, so assertions do not race an install that is still
    // saving.
    std::lock_guard lock(state->installs.mutex);
    return state->installs.value;
  }
  void set_running(const std::string& id) {
    std::lock_guard lock(state->running.mutex);
    state->running.value = play::RunningGame{id, std::chrono::system_clock::now(), std::chrono::steady_clock::now(), nullptr};
  }
  // Number of registered download controls; the tests expect zero once any install call has
  // returned.
  size_t controls() const {
    std::lock_guard lock(state->download_controls.mutex);
    return state->download_controls.value.size();
  }

  // Members are built in declaration order: server exists before client reads its config, and dir,
  // declared first, is destroyed last, after everything that may still use its files.
  test::TempDir dir;
  test::HttpsServer server;
  std::shared_ptr<http::Client> client = http::Client::create(server.client_config()).value();
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  HookHost host;
  std::string game_archive;
  std::string engine_archive;
};

}  // namespace forge::install::testing
