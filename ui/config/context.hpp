// The application configuration the host is built from: identity, the main window, the pages of
// the app origin with their security policy, and the window permissions. Built once at start on
// a thread of its own (see lib/run.cpp); nothing changes it afterwards.
#pragma once

#include "platform/application.hpp"

namespace forge::ui {

platform::AppConfig build_context();

}  // namespace forge::ui
