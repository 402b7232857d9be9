// A host for tests: records window operations, window creations and events; answers the opener
// and the data folder lookup as configured.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.hpp"
#include "platform/host.hpp"

namespace forge::test {

struct EmittedEvent {
  std::optional<std::string> window;  // nullopt: to all pages
  std::string event;
  std::string payload;
};

struct WindowCall {
  std::string label;
  platform::WindowOp op;
};

class FakeHost : public platform::Host {
 public:
  std::expected<void, std::string> create_window(const platform::WindowConfig& config) override;
  void window_op(const std::string& label, platform::WindowOp op) override;
  bool has_window(const std::string& label) override;
  void emit(const std::string& event, const std::string& payload_json) override;
  void emit_to(const std::string& label, const std::string& event, const std::string& payload_json) override;
  std::expected<void, std::string> open_url(const std::string& url) override;
  std::expected<std::filesystem::path, std::string> app_local_data_dir() override;

  // Configuration.
  void add_window(const std::string& label);
  void fail_window_creation(std::string message);
  void fail_open_url(std::string message);
  void set_data_dir(std::expected<std::filesystem::path, std::string> dir);

  // Observations (copies, safe from any thread).
  std::vector<EmittedEvent> events() const;
  std::vector<EmittedEvent> events_named(const std::string& event) const;
  std::vector<WindowCall> window_calls() const;
  std::vector<platform::WindowConfig> created_windows() const;
  std::vector<std::string> opened_urls() const;
  std::vector<std::string> windows() const;
  void clear();

  // Waits until an event of that name has been emitted `count` times in all, or the timeout passes.
  bool wait_for_event(const std::string& event, size_t count = 1,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::vector<std::string> windows_;
  std::vector<EmittedEvent> events_;
  std::vector<WindowCall> calls_;
  std::vector<platform::WindowConfig> created_;
  std::vector<std::string> urls_;
  std::optional<std::string> window_failure_;
  std::optional<std::string> open_failure_;
  std::expected<std::filesystem::path, std::string> data_dir_ = std::unexpected(std::string("no data folder"));
};

// An answer collected from a Reply.
struct Answer {
  bool ok = false;
  std::string payload;
};

// A Reply whose answer lands in `out` (shared so the reply may outlive the caller's frame).
struct ReplyProbe {
  std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
  std::shared_ptr<std::condition_variable> cv = std::make_shared<std::condition_variable>();
  std::shared_ptr<std::optional<Answer>> out = std::make_shared<std::optional<Answer>>();

  platform::Reply reply() const;
  // Waits for the answer; nullopt when none came within the timeout.
  std::optional<Answer> wait(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  std::optional<Answer> peek() const;
};


// A new host that stays for the rest of the process (still reachable, so no leak): for tests that
// start an account loop, which runs on after the test and may be sending an event through an
// application handle it took just before the test's own handle went.
FakeHost& lasting_fake_host();

}  // namespace forge::test
