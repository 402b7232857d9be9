// The self-update that runs once at every start, behind the start-up gate.
#pragma once

#include <memory>

#include "platform/app.hpp"
#include "self_update/gate.hpp"

namespace forge::self_update {

// Body of the self-update task started by the setup hook.
void run_self_update(platform::AppHandle app, std::shared_ptr<StartupGate> gate);

}  // namespace forge::self_update
