// The self-update flow of one start: check (5 s), skip rule, update window, download with
// progress and a 20 s stall limit, attempt record, install. On every path that does not end the
// process it starts the account loop and then sets the gate to Ready.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/app.hpp"
#include "self_update/gate.hpp"
#include "self_update/host_adapter.hpp"

namespace forge::self_update {

struct UpdateOutcome {
  enum class Kind { Skipped, NoUpdate, CheckFailed, SkippedFailedVersion, UpdateFailed, Installing };
  Kind kind = Kind::Skipped;
  std::string text;  // CheckFailed, SkippedFailedVersion, UpdateFailed
  bool operator==(const UpdateOutcome&) const = default;
};

// Skipped, NoUpdate, Installing; the others as Name("text") with \" \\ and control characters
// escaped: CheckFailed("timeout").
std::string outcome_debug_form(const UpdateOutcome& outcome);

struct FlowTimings {
  std::chrono::milliseconds check_limit{5000};
  std::chrono::milliseconds stall_limit{20000};
};

inline constexpr uint64_t kSkipWindowSeconds = 86400;

struct FlowSteps {
  platform::AppHandle app;
  std::shared_ptr<StartupGate> gate;
  std::shared_ptr<UpdaterAdapter> updater;
  // Starts the account loop; taken exactly once on every path that does not end the process,
  // always before the gate is set to Ready.
  std::function<void()> start_account_loop;
  bool enabled = true;  // the build switch of the self-update
  FlowTimings timings;
};

// One run. Prints "launcher update: {}" with the outcome's debug form on standard error (unless
// the installer has ended the process) and gives the outcome.
UpdateOutcome run_update_flow(const FlowSteps& steps);

}  // namespace forge::self_update
