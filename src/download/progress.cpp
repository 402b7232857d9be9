/*
 * Packs one progress report into an InstallProgress record and sends it as compact JSON under
 * "install-progress". With no host set, the report is dropped.
 */
#include "download/progress.hpp"

namespace forge::download {

void emit_install_progress(const EventSender& sender, std::string_view phase, uint64_t done_bytes,
                           uint64_t total_bytes, double bytes_per_second) {
  if (!sender.host) return;
  const InstallProgress payload{sender.game_id, std::string(phase), done_bytes, total_bytes, bytes_per_second};
  sender.host->emit(std::string(kInstallProgressEvent), json::to_compact(payload));
}

}  // namespace forge::download
