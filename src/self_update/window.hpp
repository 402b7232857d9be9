// The update window `update` and its progress event "update-progress".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/app.hpp"
#include "platform/host.hpp"

namespace forge::self_update {

inline constexpr const char* kUpdateWindowLabel = "update";
inline constexpr const char* kUpdateProgressEvent = "update-progress";

struct UpdateProgress {
  std::optional<double> fraction;  // 0 to 1; absent without a (non-zero) total
  std::string label;               // e.g. "12,3 von 50 MB"
};

// The window's settings: page update.html, 420 x 150, fixed size, no frame, hidden, centred.
platform::WindowConfig update_window_config();

// Asks the host to create the window; a failure prints "update window: {}" and is otherwise ignored.
void open_update_window(const platform::AppHandle& app);
// Destroys the window when it exists; nothing otherwise.
void destroy_update_window(const platform::AppHandle& app);

// Bytes downloaded so far and the announced total, in tenths of a decimal megabyte.
UpdateProgress progress_label(uint64_t downloaded, std::optional<uint64_t> total);
// {"fraction":…,"label":"…"}; an absent or non-finite fraction is null.
std::string serialize_update_progress(const UpdateProgress& progress);
// Sends "update-progress" to the pages of the window `update` only; failures are dropped.
void emit_update_progress(const platform::AppHandle& app, const UpdateProgress& progress);

}  // namespace forge::self_update
