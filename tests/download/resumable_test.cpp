// The resumable download against a loopback server: how each answer treats the partial file, the
// progress events, pause and cancel between pieces, and the failures.
#include "download/resumable.hpp"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/time.hpp"
#include "download/partial_file.hpp"
#include "support/fake_host.hpp"
#include "support/https_server.hpp"
#include "support/temp_dir.hpp"

namespace forge::download {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::HttpsServer;
using test::pattern_bytes;
using test::Req;
using test::Resp;

// One install-progress event read back from its JSON payload, plus the time TimedHost saw it;
// operator== ignores that time, so expected values leave it as {}.
struct Progress {
  uint64_t done, total;
  double rate;
  std::chrono::steady_clock::time_point at;
  bool operator==(const Progress& o) const { return done == o.done && total == o.total && rate == o.rate; }
};

// Records when each event arrived (on the core's monotonic clock), besides what FakeHost keeps.
class TimedHost : public test::FakeHost {
 public:
  void emit(const std::string& event, const std::string& payload) override {
    {
      std::lock_guard lock(m_);
      // clock() is the core's installed clock, so under ByteClock the recorded times follow the
      // file size, not wall time.
      times_.push_back(clock().now_mono());
    }
    FakeHost::emit(event, payload);
  }
  // Parses each install-progress payload and pairs it with the recorded time at the same index.
  std::vector<Progress> progress() const {
    std::vector<Progress> out;
    auto evs = events_named("install-progress");
    std::lock_guard lock(m_);
    for (size_t i = 0; i < evs.size(); ++i) {
      auto j = nlohmann::json::parse(evs[i].payload);
      out.push_back({j["doneBytes"], j["totalBytes"], j["bytesPerSecond"], times_[i]});
    }
    return out;
  }

 private:
  // mutable so that the const progress() can lock it.
  mutable std::mutex m_;
  std::vector<std::chrono::steady_clock::time_point> times_;
};

class Download : public ::testing::Test {
 protected:
  // Downloads path into partial using the shared control, sending events for game g; calls reuse
  // the same partial file, so a second call sees what the first one left.
  std::expected<void, std::string> run(std::string_view path = "/game.zip") {
    return download_resumable(*client, server.url(path), partial, "game", control, EventSender{&host, "g"});
  }
  std::vector<Progress> events() const { return host.progress(); }
  // The Range header of the request at that index, or nullopt when the request carried none; at()
  // throws if fewer requests arrived.
  std::optional<std::string> range_of(size_t request) const {
    return server.requests().at(request).header("Range");
  }

  test::TempDir dir;
  HttpsServer server;
  std::shared_ptr<http::Client> client = http::Client::create(server.client_config()).value();
  fs::path partial = dir / "g-1.0.zip.part";
  // Starts in the run state; tests store pause or cancel into it from another thread.
  install::DownloadControl control{install::kControlRun};
  TimedHost host;
};

// 1500 bytes of pattern_bytes from offset 0, so any slice can be checked against its position.
const std::string kBody = pattern_bytes(0, 1500);

TEST_F(Download, FreshDownloadSendsNoRange) {
  server.on("GET", "/game.zip", Resp{.body = kBody});
  ASSERT_TRUE(run());
  // With no partial file, no Range header is sent.
  EXPECT_EQ(range_of(0), std::nullopt);
  EXPECT_EQ(test::read_file(partial), kBody);
  auto ev = events();
  ASSERT_GE(ev.size(), 2u);
  EXPECT_EQ(ev.front(), (Progress{0, 1500, 0, {}}));
  EXPECT_EQ(ev.back(), (Progress{1500, 1500, 0, {}}));
  auto payload = nlohmann::json::parse(host.events_named("install-progress").front().payload);
  EXPECT_EQ(payload["gameId"], "g");
  EXPECT_EQ(payload["phase"], "game");
  EXPECT_EQ(host.events_named("install-progress").front().window, std::nullopt);  // to all pages
}

TEST_F(Download, AnswerTableOverAPartialFile) {
  // partial_before is written to disk first, requests is the number of GETs the server must see,
  // and first and last are the expected first and last progress events.
  struct Case {
    std::string label;
    std::function<Resp(const Req&)> answer;
    std::string partial_before;
    std::string file_after;
    size_t requests;
    Progress first, last;
  } cases[] = {
      {"206 at the file's end is appended", [](const Req&) { return Resp{.body = kBody, .ranges = true}; },
       kBody.substr(0, 1000), kBody, 1, {1000, 1500, 0, {}}, {1500, 1500, 0, {}}},
      {"200 over a partial writes anew", [](const Req&) { return Resp{.body = kBody}; }, "stale bytes", kBody, 1,
       {0, 1500, 0, {}}, {1500, 1500, 0, {}}},
      {"206 from byte 0 writes anew",
       [](const Req&) {
         // A 206 starting at byte 0 replaces the stale content entirely, so a single request is
         // enough.
         return Resp{.status = 206, .body = kBody}.with_header("Content-Range", "bytes 0-1499/1500");
       },
       "stale bytes", kBody, 1, {0, 1500, 0, {}}, {1500, 1500, 0, {}}},
      {"206 elsewhere starts over without a range",
       [](const Req& r) {
         // Only the first request carries Range; a 206 starting at 700 does not match the 1000
         // bytes on disk, so the download asks again without Range and gets the 200 below.
         if (r.header("Range"))
           return Resp{.status = 206, .body = kBody.substr(700)}.with_header("Content-Range", "bytes 700-1499/1500");
         return Resp{.body = kBody};
       },
       kBody.substr(0, 1000), kBody, 2, {0, 1500, 0, {}}, {1500, 1500, 0, {}}},
      {"206 without Content-Range starts over",
       [](const Req& r) {
         // This range answer has no Content-Range, so its start is unknown and the download asks
         // again without Range.
         if (r.header("Range")) return Resp{.status = 206, .body = kBody.substr(1000)};
         return Resp{.body = kBody};
       },
       kBody.substr(0, 1000), kBody, 2, {0, 1500, 0, {}}, {1500, 1500, 0, {}}},
      {"416 over a complete file", [](const Req&) { return Resp{.body = kBody, .ranges = true}; }, kBody, kBody, 1,
       {1500, 1500, 0, {}}, {1500, 1500, 0, {}}},
      {"206 without a length", [](const Req&) { return Resp{.body = kBody, .chunked = true, .ranges = true}; },
       kBody.substr(0, 1000), kBody, 1, {1000, 0, 0, {}}, {1500, 1500, 0, {}}},
      {"200 without a length", [](const Req&) { return Resp{.body = kBody, .chunked = true}; }, "old", kBody, 1,
       {0, 0, 0, {}}, {1500, 1500, 0, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case rewrites the partial file and clears requests and events, so counts and indices
    // start at zero.
    test::write_file(partial, c.partial_before);
    server.clear_requests();
    host.clear();
    server.on("GET", "/game.zip", c.answer);
    auto result = run();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(test::read_file(partial), c.file_after);
    ASSERT_EQ(server.requests().size(), c.requests);
    // The first request always asks from the current file size, e.g. bytes=1000- over 1000 kept
    // bytes.
    EXPECT_EQ(range_of(0), "bytes=" + std::to_string(c.partial_before.size()) + "-");
    if (c.requests == 2) {
      EXPECT_EQ(range_of(1), std::nullopt);
    }
    auto ev = events();
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.front(), c.first);
    EXPECT_EQ(ev.back(), c.last);
    // With the whole file already present, only one event is sent: 1500 of 1500.
    if (c.label.starts_with("416")) {
      EXPECT_EQ(ev.size(), 1u);
    }
  }
}

TEST_F(Download, FailuresLeaveThePartialFileAsItWas) {
  struct Case {
    std::string label;
    Resp answer;
    std::string partial_before;  // empty: no file
    std::string error_prefix;
  } cases[] = {
      {"404", Resp::text(404, "gone"), "kept bytes", "Netzwerkfehler: HTTP status client error (404 Not Found)"},
      {"500", Resp::text(500, "boom"), "kept bytes", "Netzwerkfehler: HTTP status server error (500"},
      {"416 without a partial file", Resp{.status = 416}, "", "Netzwerkfehler: HTTP status client error (416"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Removing the file first makes the no-file case really start without one.
    fs::remove(partial);
    if (!c.partial_before.empty()) test::write_file(partial, c.partial_before);
    host.clear();
    server.on("GET", "/game.zip", c.answer);
    auto result = run();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with(c.error_prefix)) << result.error();
    if (c.partial_before.empty()) {
      EXPECT_FALSE(fs::exists(partial));
    } else {
      EXPECT_EQ(test::read_file(partial), c.partial_before);
    }
    // A failing answer produces no progress event at all.
    EXPECT_TRUE(events().empty());
  }
}

TEST_F(Download, FollowsTenRedirectsButNotEleven) {
  // Route r(i) redirects to r(i+1) for i from 0 to 10, so starting at r1 takes ten redirects to
  // reach r11 and starting at r0 takes eleven.
  for (int i = 0; i < 11; ++i)
    server.on("GET", "/r" + std::to_string(i), Resp::redirect(302, server.url("/r" + std::to_string(i + 1))));
  server.on("GET", "/r11", Resp{.body = kBody});
  ASSERT_TRUE(run("/r1"));  // r1 .. r10, then r11: ten redirects
  EXPECT_EQ(test::read_file(partial), kBody);

  fs::remove(partial);
  auto eleven = run("/r0");
  ASSERT_FALSE(eleven);
  EXPECT_TRUE(eleven.error().starts_with("Netzwerkfehler: ")) << eleven.error();
  // The refused chain leaves no partial file behind.
  EXPECT_FALSE(fs::exists(partial));
}

TEST_F(Download, AStallEndsWithTheReadTimeOutAndKeepsWhatArrived) {
  auto config = server.client_config();
  // A 400 ms read limit against 8 s between pieces; the run must therefore fail by timeout well
  // inside the 6 s bound checked below.
  config.read_timeout = 400ms;
  client = http::Client::create(config).value();
  // Each piece comes only after a pause far longer than the read limit, and longer than a busy
  // machine can add to it.
  server.on("GET", "/half.zip", [](const Req&) {
    return Resp{.generated_size = 40'000, .piece_size = 20'000, .piece_delay = 8000ms, .ranges = true};
  });
  test::write_file(partial, pattern_bytes(0, 1000));
  const auto started = std::chrono::steady_clock::now();
  auto result = run("/half.zip");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Keine Verbindung zum Server. Prüf deine Internetverbindung.");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 6000ms);
  EXPECT_EQ(range_of(0), "bytes=1000-");
  // No new byte arrived, so the 1000 resumed bytes stay exactly as written.
  EXPECT_EQ(test::read_file(partial), pattern_bytes(0, 1000));
  EXPECT_EQ(events().size(), 1u);  // the first event only: nothing after the failure
}

TEST_F(Download, PauseKeepsTheExactBytesAndTheNextCallResumes) {
  constexpr uint64_t kSize = 60'000;
  server.on("GET", "/game.zip", [](const Req&) {
    return Resp{.generated_size = kSize, .piece_size = 1000, .piece_delay = 10ms, .ranges = true};
  });
  // Polls the file size from a second thread and switches the shared control to pause once at
  // least 5000 bytes are on disk.
  std::thread pauser([&] {
    std::error_code ec;
    while (!fs::exists(partial, ec) || fs::file_size(partial, ec) < 5000) std::this_thread::sleep_for(1ms);
    control.store(install::kControlPause);
  });
  auto paused = run();
  pauser.join();
  ASSERT_FALSE(paused);
  EXPECT_EQ(paused.error(), "PAUSED");
  // kept lies between 5000 and the full size and must equal the pattern's first kept bytes, so no
  // piece is lost or doubled at the stop.
  const uint64_t kept = fs::file_size(partial);
  EXPECT_GE(kept, 5000u);
  EXPECT_LT(kept, kSize);
  EXPECT_EQ(test::read_file(partial), pattern_bytes(0, kept));
  const auto last_event = events().back();
  EXPECT_LE(last_event.done, kept);  // nothing is reported after the stop

  control.store(install::kControlRun);  // the next install brings a fresh control
  host.clear();
  ASSERT_TRUE(run());
  // Index 1 is the second request overall, because requests are not cleared between the two runs.
  EXPECT_EQ(range_of(1), "bytes=" + std::to_string(kept) + "-");
  EXPECT_EQ(test::read_file(partial), pattern_bytes(0, kSize));
  // After resuming, the first event starts at the kept count and already reports the full total.
  EXPECT_EQ(events().front(), (Progress{kept, kSize, 0, {}}));
}

TEST_F(Download, CancelStopsAtTheNextPieceAndLeavesTheFileToItsOwner) {
  server.on("GET", "/game.zip", [](const Req&) {
    return Resp{.generated_size = 50'000, .piece_size = 1000, .piece_delay = 10ms};
  });
  std::thread canceller([&] {
    std::error_code ec;
    while (!fs::exists(partial, ec) || fs::file_size(partial, ec) < 3000) std::this_thread::sleep_for(1ms);
    control.store(install::kControlCancel);
  });
  auto result = run();
  canceller.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "CANCELLED");
  // Whatever length remains must still be an exact prefix of the pattern; the test does not
  // require the file to be removed.
  EXPECT_EQ(test::read_file(partial), pattern_bytes(0, fs::file_size(partial)));
}

// A monotonic clock that follows the bytes in `file`: 10 us a byte (100 kB/s) for the first 50,000
// bytes, 20 us a byte (50 kB/s) after them. The times and rates of the events are then the same on
// a fast machine and on a busy one.
class ByteClock : public Clock {
 public:
  explicit ByteClock(fs::path file) : file_(std::move(file)) {}
  std::chrono::steady_clock::time_point now_mono() const override {
    std::error_code ec;
    // A missing file reads as 0 bytes, which is time zero.
    const uintmax_t size = fs::file_size(file_, ec);
    const uint64_t bytes = ec ? 0 : static_cast<uint64_t>(size);
    const uint64_t fast = std::min<uint64_t>(bytes, 50'000);
    // For example, 60,000 bytes give 50,000 × 10 + 10,000 × 20 = 700,000 us, i.e. 0.7 s.
    const auto us = static_cast<std::chrono::microseconds::rep>(fast * 10 + (bytes - fast) * 20);
    return std::chrono::steady_clock::time_point(std::chrono::microseconds(us));
  }

 private:
  fs::path file_;
};

TEST_F(Download, EventsComeAtMostEvery150msWithTheRateOfTheirWindow) {
  server.on("GET", "/game.zip", [](const Req&) {
    return Resp{.generated_size = 100'000, .piece_size = 1000, .piece_delay = 10ms};
  });
  ByteClock byte_clock(partial);  // 1.5 s for the whole download: 0.5 s fast, then 1 s slow
  set_clock_for_tests(&byte_clock);
  const bool done = run().has_value();
  set_clock_for_tests(nullptr);
  ASSERT_TRUE(done);
  auto ev = events();
  ASSERT_GE(ev.size(), 5u);
  EXPECT_LE(ev.size(), 2u + 10u);  // the first, the last, and at most one per 150 ms of the 1.5 s
  EXPECT_EQ(ev.front(), (Progress{0, 100'000, 0, {}}));
  EXPECT_EQ(ev.back(), (Progress{100'000, 100'000, 0, {}}));
  // Skips the first and last events, which do not have to keep the 150 ms spacing.
  for (size_t i = 1; i + 1 < ev.size(); ++i) {
    const auto window = ev[i].at - ev[i - 1].at;
    EXPECT_GE(window, 150ms) << i;
    EXPECT_GT(ev[i].done, ev[i - 1].done);
    // The window's own rate: its bytes over its time.
    const double expected = static_cast<double>(ev[i].done - ev[i - 1].done) / std::chrono::duration<double>(window).count();
    // The tolerance is relative to the rate: one part per million.
    EXPECT_NEAR(ev[i].rate, expected, 1e-6 * expected) << i;
  }
  // Not an average since the start: the last window has only the slow part's rate.
  ASSERT_GE(ev.size(), 4u);
  // The second event covers only the fast part, at 10 us per byte: 100,000 bytes per second.
  EXPECT_NEAR(ev[1].rate, 100'000.0, 0.01);
  // The second-to-last event covers only bytes past 50,000, at 20 us each: 50,000 bytes per
  // second.
  EXPECT_NEAR(ev[ev.size() - 2].rate, 50'000.0, 0.01);
}

TEST_F(Download, AFileThatCannotBeWrittenIsAFileError) {
  // A directory at the partial path makes writing the file fail.
  fs::create_directories(partial);  // a folder where the file should be
  server.on("GET", "/game.zip", Resp{.body = kBody});
  auto result = run();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Dateifehler: ")) << result.error();
}

TEST(PartialDownloadPath, NamesOneFilePerGameAndVersion) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"1.0", "g-1.0.zip.part"},
      {"1.0 beta/2", "g-1.0_beta_2.zip.part"},
      {"v1.2-rc\\3", "g-v1.2-rc_3.zip.part"},
      {"1.0-ä", "g-1.0-_.zip.part"},
      {"\U0001F600", "g-_.zip.part"},
      {"", "g-.zip.part"},
      {"../../x", "g-.._.._x.zip.part"},
  };
  // Characters other than ASCII letters, digits, dot and hyphen become one underscore each,
  // counted per character, not per byte: ä gives one _ and the emoji gives one _, while slashes
  // and backslashes are replaced too.
  for (const auto& [version, name] : cases)
    EXPECT_EQ(partial_download_path("/data", "g", version), fs::path("/data/downloads") / name) << version;
}

}  // namespace
}  // namespace forge::download
