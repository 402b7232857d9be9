// The script that every page of the app origin gets before its own scripts run: the page-side
// interface `window.__FORGE__` (commands, events, window operations, the drag region).
#pragma once

#include <string>
#include <string_view>

namespace forge::platform {

// Name of the script message handler the pages post their calls to.
inline constexpr const char* bridge_handler_name = "forge";

// The bridge script for the pages of window `label` (the label is written as a JSON string).
std::string bridge_script(std::string_view label);

}  // namespace forge::platform
