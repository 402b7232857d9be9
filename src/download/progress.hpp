// The event "install-progress" and who sends it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "platform/host.hpp"

namespace forge::download {

inline constexpr std::string_view kInstallProgressEvent = "install-progress";

struct InstallProgress {
  std::string gameId;
  std::string phase;  // "game", "unpack", "runtime" or "done"
  uint64_t doneBytes = 0;
  uint64_t totalBytes = 0;
  double bytesPerSecond = 0;
};

// The host that reaches the pages, together with the game the events are about.
struct EventSender {
  platform::Host* host = nullptr;
  std::string game_id;
};

// Sends "install-progress" to all pages; never waits for them and never fails.
void emit_install_progress(const EventSender& sender, std::string_view phase, uint64_t done_bytes,
                           uint64_t total_bytes, double bytes_per_second);

}  // namespace forge::download

namespace forge::json {

template <>
struct Record<download::InstallProgress> {
  using P = download::InstallProgress;
  static constexpr std::string_view name = "InstallProgress";
  static constexpr auto fields =
      std::make_tuple(field("gameId", &P::gameId), field("phase", &P::phase), field("doneBytes", &P::doneBytes),
                      field("totalBytes", &P::totalBytes), field("bytesPerSecond", &P::bytesPerSecond));
};

}  // namespace forge::json
