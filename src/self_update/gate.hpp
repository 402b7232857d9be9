// The start-up gate: holds the pages back until the self-update has decided. Written only by the
// self-update task; read by wait_for_startup and by the second-launch handler.
#pragma once

#include <cstdint>

#include "platform/task.hpp"

namespace forge::self_update {

enum class GateState : uint8_t { Checking = 0, Updating = 1, Ready = 2 };

// Shared by reference: one reference is registered with the host, one is held by the self-update
// task; when both are gone, waiting readers see the writer side gone.
class StartupGate {
 public:
  StartupGate() : cell_(static_cast<uint8_t>(GateState::Checking)) {}
  // Stores the value and wakes every waiting reader; never fails.
  void set(GateState state) { cell_.send(static_cast<uint8_t>(state)); }
  GateState get() const { return static_cast<GateState>(cell_.get()); }
  platform::WatchReceiver<uint8_t> subscribe() const { return cell_.subscribe(); }

 private:
  platform::WatchSender<uint8_t> cell_;
};

}  // namespace forge::self_update
