// The one channel through which a running install is told to stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace forge::install {

enum : uint8_t { kControlRun = 0, kControlPause = 1, kControlCancel = 2 };

// Written by single atomic stores, read by single atomic loads; never set back to 0.
using DownloadControl = std::atomic<uint8_t>;

// One look at the control: "CANCELLED" for 2, "PAUSED" for 1, nothing for any other value.
inline std::optional<std::string> stop_requested(const DownloadControl& control) {
  const uint8_t c = control.load();
  if (c == kControlCancel) return std::string("CANCELLED");
  if (c == kControlPause) return std::string("PAUSED");
  return std::nullopt;
}

// "CANCELLED" when a cancel is requested. The unpacking and the swap look only at this: a pause
// keeps a transfer's bytes for a later resume, but an unpack or a swap given up half-way keeps
// nothing, so they run on through a pause request.
inline std::optional<std::string> cancel_requested(const DownloadControl& control) {
  if (control.load() == kControlCancel) return std::string("CANCELLED");
  return std::nullopt;
}

}  // namespace forge::install
