/*
 * Streams a URL into a partial file, resuming from the file's size with a Range header. attempt
 * runs one request: its head callback picks append, rewrite from byte 0, failure or restart from
 * the status and Content-Range. Its chunk callback checks the stop control, writes and sends
 * throttled progress. Both leave their outcome in flags that are read after the stream ends.
 * download_resumable repeats attempt once, without a range, only after a restart.
 */
#include "download/resumable.hpp"

#include <optional>
#include <system_error>

#include <fmt/core.h>

#include "common/errors.hpp"
#include "common/time.hpp"
#include "download/content_range.hpp"
#include "platform/file.hpp"

namespace forge::download {

namespace fs = std::filesystem;

namespace {

// A missing or unreadable file counts as size 0, so the download starts from byte 0 with no Range
// header.
uint64_t size_of(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

enum class Attempt { Done, Restart };

// One request. Restart: the answer could not be placed in the file (which is emptied by then).
std::expected<Attempt, std::string> attempt(const http::Client& client, const std::string& url, const fs::path& partial,
                                            std::string_view phase, const install::DownloadControl& control,
                                            const EventSender& sender, bool allow_restart) {
  const uint64_t offset = size_of(partial);
  http::Request request{.url = url};
  if (offset > 0) request.headers.push_back({"Range", fmt::format("bytes={}-", offset)});

  platform::File file;
  std::optional<http::Head> refused;     // an answer status that ends the step
  bool complete = false;                 // 416 to a range request: the file is whole
  bool restart = false;                  // a 206 that does not continue the file
  std::optional<std::string> stopped;    // "PAUSED" or "CANCELLED"
  std::optional<std::string> file_fault;
  uint64_t total = 0, done = 0, since = 0;
  auto last = clock().now_mono();

  auto on_head = [&](const http::Head& head) {
    if (head.status == 416) {
      // A 416 to a request without a range cannot mean the file is whole, so it fails like the
      // other error statuses.
      if (offset > 0)
        complete = true;
      else
        refused = head;
      return false;
    }
    if (head.status >= 400) {
      refused = head;
      return false;
    }
    uint64_t start = 0;
    if (head.status == 206) {
      const auto range = head.header("Content-Range");
      const auto first = range ? content_range_start(*range) : std::nullopt;
      // Example with offset 1000: "bytes 1000-1499/1500" appends, and "bytes 0-1499/1500" rewrites
      // from byte 0. Any other start, or an unparsable or missing header, forces a restart.
      if (first && *first == offset) {
        start = offset;
      } else if (!first || *first != 0) {
        restart = true;
        return false;
      }
    }
    auto opened = platform::File::open(partial, start > 0 ? platform::File::Mode::WriteAppend
                                                          : platform::File::Mode::WriteTruncate);
    if (!opened) {
      file_fault = app_error_from_io(opened.error());
      return false;
    }
    file = std::move(*opened);
    // An unknown length gives total 0, which also turns off the completeness check after the
    // stream. Example: start 1000 plus Content-Length 500 gives total 1500.
    total = head.content_length ? start + *head.content_length : 0;
    done = start;
    since = 0;
    last = clock().now_mono();
    emit_install_progress(sender, phase, done, total, 0);
    return true;
  };

  auto on_chunk = [&](std::span<const char> piece) {
    // The stop check comes before the write, so the piece that meets a pause or cancel is dropped
    // and the file ends on whole earlier pieces.
    if (auto stop = install::stop_requested(control)) {
      stopped = std::move(stop);
      return false;
    }
    if (auto written = file.write_all(piece); !written) {
      file_fault = app_error_from_io(written.error());
      return false;
    }
    done += piece.size();
    since += piece.size();
    const auto now = clock().now_mono();
    const auto elapsed = now > last ? now - last : std::chrono::steady_clock::duration::zero();
    if (elapsed >= kProgressInterval) {
      const double seconds = std::chrono::duration<double>(elapsed).count();
      // The rate covers only bytes since the last event: 300000 bytes in 0.15 s gives 2000000
      // bytes per second.
      emit_install_progress(sender, phase, done, total, static_cast<double>(since) / seconds);
      last = clock().now_mono();
      since = 0;
    }
    return true;
  };

  auto result = client.stream(request, on_head, on_chunk);

  // These flags are checked before the stream's own result because each of them ended the stream
  // from a callback.
  if (complete) {
    emit_install_progress(sender, phase, offset, offset, 0);
    return Attempt::Done;
  }
  if (refused) return std::unexpected(app_error_from_http(http::status_error(*refused)));
  if (restart) {
    if (!allow_restart) {
      return std::unexpected(app_error_from_http(http::Error{
          http::ErrorKind::Transfer, "Teilantwort passt nicht zur Anfrage (Content-Range) für " + url}));
    }
    // Opening with truncate and closing leaves the file empty, so the next attempt measures size 0
    // and asks without a range.
    auto emptied = platform::File::open(partial, platform::File::Mode::WriteTruncate);
    if (!emptied) return std::unexpected(app_error_from_io(emptied.error()));
    if (auto closed = emptied->close(); !closed) return std::unexpected(app_error_from_io(closed.error()));
    return Attempt::Restart;
  }
  if (file_fault) return std::unexpected(*file_fault);
  if (stopped) {
    if (auto closed = file.close(); !closed) return std::unexpected(app_error_from_io(closed.error()));
    return std::unexpected(*stopped);
  }
  if (!result) return std::unexpected(app_error_from_http(result.error()));
  if (auto closed = file.close(); !closed) return std::unexpected(app_error_from_io(closed.error()));
  // A short body keeps the partial file, so the next call resumes from where it ended.
  if (total != 0 && done != total) return std::unexpected(std::string(kIncompleteText));
  emit_install_progress(sender, phase, done, done, 0);
  return Attempt::Done;
}

}  // namespace

std::expected<void, std::string> download_resumable(const http::Client& client, const std::string& url,
                                                    const fs::path& partial, std::string_view phase,
                                                    const install::DownloadControl& control,
                                                    const EventSender& sender) {
  // Only the first attempt may restart, so a second mismatched 206 fails with a transfer error
  // instead of looping.
  auto first = attempt(client, url, partial, phase, control, sender, true);
  if (!first) return std::unexpected(std::move(first.error()));
  if (*first == Attempt::Done) return {};
  // The file is empty now: one more request, without a range.
  auto second = attempt(client, url, partial, phase, control, sender, false);
  if (!second) return std::unexpected(std::move(second.error()));
  return {};
}

}  // namespace forge::download
