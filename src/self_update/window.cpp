/*
 * Builds and drives the hidden, frameless update window. update_window_config describes it, and
 * open_update_window and destroy_update_window create and remove it through the host.
 * progress_label turns byte counts into a German label and a fraction, serialize_update_progress
 * writes them as JSON, and emit_update_progress sends that to this window alone.
 */
#include "self_update/window.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/json.hpp"

namespace forge::self_update {

namespace {

// Tenths of a megabyte, to the nearest, halves away from zero; "12,3", or "50" for a round figure.
std::string megabytes(uint64_t bytes) {
  // Dividing by 100000 gives tenths of a decimal megabyte: 12,345,678 bytes is 123.46, rounded to
  // 123, printed as 12,3; 50,000,000 bytes gives 500 and prints 50.
  const auto tenths = static_cast<uint64_t>(std::round(static_cast<double>(bytes) / 100000.0));
  const uint64_t whole = tenths / 10, digit = tenths % 10;
  return digit == 0 ? fmt::format("{}", whole) : fmt::format("{},{}", whole, digit);
}

}  // namespace

platform::WindowConfig update_window_config() {
  platform::WindowConfig config;
  config.label = kUpdateWindowLabel;
  config.page = "update.html";
  config.title = "Tolvara Forge wird aktualisiert";
  config.width = 420;
  config.height = 150;
  config.resizable = false;
  config.maximizable = false;
  config.decorations = false;
  config.visible = false;
  config.centered = true;
  // The update page's ground (--bg-raised): painted before the page, and on the edge that GTK
  // frames the window with when no compositor runs, which would be light otherwise.
  config.background = platform::Rgba{15, 15, 18, 255};
  return config;
}

void open_update_window(const platform::AppHandle& app) {
  if (auto created = app->host().create_window(update_window_config()); !created) {
    std::string line = fmt::format("update window: {}\n", created.error());
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
  }
}

void destroy_update_window(const platform::AppHandle& app) {
  if (app->host().has_window(kUpdateWindowLabel)) app->host().window_op(kUpdateWindowLabel, platform::WindowOp::Destroy);
}

UpdateProgress progress_label(uint64_t downloaded, std::optional<uint64_t> total) {
  UpdateProgress progress;
  if (total) {
    progress.label = fmt::format("{} von {} MB", megabytes(downloaded), megabytes(*total));
    // A zero total keeps the label but leaves the fraction empty, which avoids dividing by zero;
    // more bytes than announced clamp to 1. Example: 12,345,678 of 50,000,000 gives about 0.247.
    if (*total != 0)
      progress.fraction = std::min(static_cast<double>(downloaded) / static_cast<double>(*total), 1.0);
  } else {
    progress.label = fmt::format("{} MB", megabytes(downloaded));
  }
  return progress;
}

std::string serialize_update_progress(const UpdateProgress& progress) {
  json::Writer w;
  w.begin_object();
  w.key("fraction");
  // NaN and infinity are not valid JSON numbers, so they are written as null.
  if (progress.fraction && std::isfinite(*progress.fraction))
    w.floating(*progress.fraction);
  else
    w.null();
  w.key("label");
  w.string(progress.label);
  w.end_object();
  return w.take();
}

void emit_update_progress(const platform::AppHandle& app, const UpdateProgress& progress) {
  app->host().emit_to(kUpdateWindowLabel, kUpdateProgressEvent, serialize_update_progress(progress));
}

}  // namespace forge::self_update
