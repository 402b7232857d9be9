// The one channel through which a running install is told to stop.
#pragma once

#include <atomic>
#include <cstdint>

namespace forge::install {

enum : uint8_t { kControlRun = 0, kControlPause = 1, kControlCancel = 2 };

// Written by single atomic stores, read by single atomic loads; never set back to 0.
using DownloadControl = std::atomic<uint8_t>;

}  // namespace forge::install
