#include "self_update/startup.hpp"

#include <optional>

namespace forge::self_update {

void wait_for_startup(std::shared_ptr<StartupGate> gate) {
  auto receiver = gate->subscribe();
  gate.reset();
  for (;;) {
    if (static_cast<GateState>(receiver.borrow_and_update()) == GateState::Ready) return;
    // Returns at once when the value moved on since the look above; false when the writer side
    // is gone and nothing new is left.
    if (!receiver.changed()) return;
  }
}

void focus_existing_instance(const platform::AppHandle& app, std::vector<std::string> args, std::string cwd) {
  // A second launch passes nothing on to the running launcher.
  args.clear();
  cwd.clear();

  std::optional<std::string> target;
  if (auto gate = app->state<StartupGate>()) {
    switch (gate->get()) {
      case GateState::Checking: break;
      case GateState::Updating: target = "update"; break;
      case GateState::Ready: target = "main"; break;
    }
  } else {
    target = "main";
  }
  if (!target) return;

  platform::Host& host = app->host();
  if (!host.has_window(*target)) return;
  host.window_op(*target, platform::WindowOp::Unminimize);
  host.window_op(*target, platform::WindowOp::Show);
  host.window_op(*target, platform::WindowOp::SetFocus);
}

}  // namespace forge::self_update
