// Streaming an HTTPS download into a partial file that survives pauses, failures and restarts;
// the next attempt continues where the file ends, with a range request.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/http.hpp"
#include "download/progress.hpp"
#include "install/download_control.hpp"

namespace forge::download {

// Least time between two progress events while data flows (besides the first and the last).
inline constexpr std::chrono::milliseconds kProgressInterval{150};

inline constexpr std::string_view kIncompleteText = "Download unvollständig. Bitte noch einmal versuchen.";

// Downloads `url` into `partial`, resuming from its size ("Range: bytes=N-").
//
// The answer decides what happens to the file: a 206 that continues exactly at its end is
// appended; a 200 (or a 206 from byte 0) writes the file anew from its first byte; a 206 that
// starts anywhere else cannot be placed, so the file is emptied and asked for once more without a
// range. A 416 to a range request counts as complete. Other statuses of 400 and above fail with the
// network text and leave the file as it was.
//
// `control` is read before every received piece: 1 ends with "PAUSED", 2 with "CANCELLED", the
// piece unwritten and the file kept. Events of `phase` go out first (start, total, 0), then at
// most every 150 ms (done, total, rate), and last (done, done, 0). The file is never deleted here.
std::expected<void, std::string> download_resumable(const http::Client& client, const std::string& url,
                                                    const std::filesystem::path& partial, std::string_view phase,
                                                    const install::DownloadControl& control,
                                                    const EventSender& sender);

}  // namespace forge::download
