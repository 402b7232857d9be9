// The setup hook: builds the state from the data folder, registers it and the start-up gate with
// the host, and starts the self-update task.
#pragma once

#include <expected>
#include <memory>

#include "platform/app.hpp"
#include "state/app_error.hpp"
#include "state/app_state.hpp"

namespace forge::lib {

// Run once by the host on the UI thread, before any command is handled.
std::expected<void, AppError> setup_app(const platform::AppHandle& app);

// The data folder (created with its parents), the two HTTP clients, the account side and what
// the data folder holds. Writes nothing except creating the folder; needs no network.
std::expected<std::shared_ptr<AppState>, AppError> build_app_state(const platform::AppHandle& app);

}  // namespace forge::lib
