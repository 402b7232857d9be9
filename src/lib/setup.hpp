// The setup hook: builds the state from the data folder, registers it and the start-up gate with
// the host, and starts the self-update task and the sweep of cancelled staging folders.
#pragma once

#include <expected>
#include <functional>
#include <memory>

#include "platform/app.hpp"
#include "self_update/gate.hpp"
#include "state/app_error.hpp"
#include "state/app_state.hpp"

namespace forge::lib {

// The task started at the end of the setup hook; from then on it is the gate's only writer.
using StartupTask = std::function<void(platform::AppHandle, std::shared_ptr<self_update::StartupGate>)>;

// Run once by the host on the UI thread, before any command is handled. Starts the self-update,
// and a task that deletes what cancels of an earlier run left moved aside.
std::expected<void, AppError> setup_app(const platform::AppHandle& app);
// The same with the start-up task given.
std::expected<void, AppError> setup_app(const platform::AppHandle& app, StartupTask startup_task);

// The data folder (created with its parents), the two HTTP clients, the account side and what
// the data folder holds. Writes nothing except creating the folder; needs no network.
std::expected<std::shared_ptr<AppState>, AppError> build_app_state(const platform::AppHandle& app);

}  // namespace forge::lib
