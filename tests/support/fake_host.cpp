/*
 * Implements the recording test host. Each Host override appends to its vectors under one mutex,
 * and configuration setters decide whether window creation, URL opening and the data folder lookup
 * fail. windows_ lists live labels: create_window and add_window push a label, and a Destroy op
 * erases one. Emits notify cv_ so that wait_for_event can block until a count is reached.
 * Observers return copies taken under the lock. lasting_fake_host hands out hosts that are never
 * destroyed.
 */
#include "support/fake_host.hpp"

#include <algorithm>
#include <memory>

namespace forge::test {

std::expected<void, std::string> FakeHost::create_window(const platform::WindowConfig& config) {
  std::lock_guard lock(mutex_);
  // Once set, the failure applies to every later creation, and nothing is recorded for it.
  if (window_failure_) return std::unexpected(*window_failure_);
  created_.push_back(config);
  windows_.push_back(config.label);
  return {};
}

void FakeHost::window_op(const std::string& label, platform::WindowOp op) {
  std::lock_guard lock(mutex_);
  auto it = std::find(windows_.begin(), windows_.end(), label);
  // Ops on unknown or already destroyed labels are dropped without being recorded.
  if (it == windows_.end()) return;
  calls_.push_back({label, op});
  // Only the first match is erased, so a label created twice needs two Destroy ops.
  if (op == platform::WindowOp::Destroy) windows_.erase(it);
}

bool FakeHost::has_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  return std::find(windows_.begin(), windows_.end(), label) != windows_.end();
}

void FakeHost::emit(const std::string& event, const std::string& payload_json) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back({std::nullopt, event, payload_json});
  }
  // Notifying after the lock is released lets woken waiters take the mutex at once; they recheck
  // their count under it.
  cv_.notify_all();
}

void FakeHost::emit_to(const std::string& label, const std::string& event, const std::string& payload_json) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back({label, event, payload_json});
  }
  cv_.notify_all();
}

std::expected<void, std::string> FakeHost::open_url(const std::string& url) {
  std::lock_guard lock(mutex_);
  if (open_failure_) return std::unexpected(*open_failure_);
  urls_.push_back(url);
  return {};
}

std::expected<std::filesystem::path, std::string> FakeHost::app_local_data_dir() {
  std::lock_guard lock(mutex_);
  // Stays an error until set_data_dir is called.
  return data_dir_;
}

void FakeHost::add_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  windows_.push_back(label);
}
void FakeHost::fail_window_creation(std::string message) {
  std::lock_guard lock(mutex_);
  window_failure_ = std::move(message);
}
void FakeHost::fail_open_url(std::string message) {
  std::lock_guard lock(mutex_);
  open_failure_ = std::move(message);
}
void FakeHost::set_data_dir(std::expected<std::filesystem::path, std::string> dir) {
  std::lock_guard lock(mutex_);
  data_dir_ = std::move(dir);
}

std::vector<EmittedEvent> FakeHost::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}
std::vector<EmittedEvent> FakeHost::events_named(const std::string& event) const {
  std::lock_guard lock(mutex_);
  std::vector<EmittedEvent> out;
  for (const auto& e : events_)
    if (e.event == event) out.push_back(e);
  return out;
}
std::vector<WindowCall> FakeHost::window_calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}
std::vector<platform::WindowConfig> FakeHost::created_windows() const {
  std::lock_guard lock(mutex_);
  return created_;
}
std::vector<std::string> FakeHost::opened_urls() const {
  std::lock_guard lock(mutex_);
  return urls_;
}
std::vector<std::string> FakeHost::windows() const {
  std::lock_guard lock(mutex_);
  return windows_;
}
// windows_ and the configured failures survive clear, so the live window set stays consistent with
// what the code under test created.
void FakeHost::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
  calls_.clear();
  created_.clear();
  urls_.clear();
}

bool FakeHost::wait_for_event(const std::string& event, size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Counts every matching event since the last clear, not only new ones. For example, after two
  // "x" events a call with count 2 returns true at once.
  return cv_.wait_for(lock, timeout, [&] {
    return static_cast<size_t>(std::count_if(events_.begin(), events_.end(),
                                             [&](const EmittedEvent& e) { return e.event == event; })) >= count;
  });
}

platform::Reply ReplyProbe::reply() const {
  // The callback captures copies of the shared pointers, so the slot, mutex and cv stay alive even
  // if the probe is gone when the Reply fires.
  auto m = mutex;
  auto c = cv;
  auto o = out;
  // A second call overwrites the earlier answer.
  return platform::Reply([m, c, o](bool ok, std::string payload) {
    {
      std::lock_guard lock(*m);
      *o = Answer{ok, std::move(payload)};
    }
    c->notify_all();
  });
}

std::optional<Answer> ReplyProbe::wait(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(*mutex);
  // The predicate's result is not used; after a timeout *out is still empty, so nullopt is
  // returned.
  cv->wait_for(lock, timeout, [&] { return out->has_value(); });
  return *out;
}

std::optional<Answer> ReplyProbe::peek() const {
  std::lock_guard lock(*mutex);
  return *out;
}


FakeHost& lasting_fake_host() {
  static std::mutex mutex;
  // The heap vector is never deleted, so the hosts outlive static destruction. unique_ptr keeps
  // each host's address stable as the vector grows.
  static auto* hosts = new std::vector<std::unique_ptr<FakeHost>>;  // never freed, on purpose
  std::lock_guard lock(mutex);
  return *hosts->emplace_back(std::make_unique<FakeHost>());
}

}  // namespace forge::test
