// The application start: builds the configuration, the application and runs the event loop.
#pragma once

namespace forge::lib {

[[noreturn]] void run();

}  // namespace forge::lib
