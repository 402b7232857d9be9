// What reads the start-up gate: the main page's wait before it mounts, and the second launch.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/app.hpp"
#include "self_update/gate.hpp"

namespace forge::self_update {

// Body of the command wait_for_startup: returns once the gate holds Ready, or once the gate's
// writer side is gone with nothing new left to see; never while it holds Checking or Updating.
// Takes the gate by value and lets go of it after subscribing, so the waiter does not keep the
// writer side alive.
void wait_for_startup(std::shared_ptr<StartupGate> gate);

// Called on the UI thread when the user starts the launcher a second time. Brings forward the
// window that fits the gate: none while checking, "update" while updating, "main" once ready (or
// when no gate is registered yet). The second launch's arguments and folder are ignored.
void focus_existing_instance(const platform::AppHandle& app, std::vector<std::string> args, std::string cwd);

}  // namespace forge::self_update
