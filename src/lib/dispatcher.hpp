// The one handler of every named command of the pages.
#pragma once

#include "platform/app.hpp"
#include "platform/host.hpp"

namespace forge::lib {

// Handles a call from a page; false when the name is not one of the application's commands
// (the host then rejects it with its own message). Every handled call is answered exactly once.
bool handle_invoke(const platform::AppHandle& app, platform::Invoke&& call);

}  // namespace forge::lib
