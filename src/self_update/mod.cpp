#include "self_update/mod.hpp"

namespace forge::self_update {

// No updater is wired in yet: the pages are released at once.
void run_self_update(platform::AppHandle, std::shared_ptr<StartupGate> gate) { gate->set(GateState::Ready); }

}  // namespace forge::self_update
