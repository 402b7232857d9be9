// The one window created from configuration: "main", the launcher's own frameless window.
#pragma once

#include "platform/host.hpp"

namespace forge::ui {

platform::WindowConfig main_window();

}  // namespace forge::ui
