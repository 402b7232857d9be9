// The launcher's main window as the play side reaches it: minimised while a game runs, brought
// back when it ends.
#pragma once

#include <optional>
#include <string>

#include "platform/app.hpp"

namespace forge::play {

inline constexpr const char* kMainWindowLabel = "main";

// The label of the main window when the host has it, or nothing.
std::optional<std::string> find_main_window(const platform::AppHandle& app);

}  // namespace forge::play
