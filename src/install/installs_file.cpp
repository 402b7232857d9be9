#include "install/installs_file.hpp"

#include <mutex>

#include "common/files.hpp"
#include "common/json.hpp"
#include "state/app_state.hpp"

namespace forge::install {

std::vector<Installation> read_installs(const std::filesystem::path& data_dir) {
  auto text = files::read_file(data_dir / "installs.json");
  if (!text) return {};
  auto records = json::read_text<std::vector<Installation>>(*text);
  if (!records) return {};
  return std::move(*records);
}

std::string installs_file_text(const std::vector<Installation>& records) { return json::to_pretty(records); }

std::expected<void, std::string> save_installs(AppState& state) {
  // Held from the copy to the rename, so a save that copied later also writes later. It is no
  // lock of the state: the installations lock inside is taken only for the copy.
  static std::mutex save_lock;
  std::lock_guard saving(save_lock);
  std::vector<Installation> copy;
  {
    std::lock_guard lock(state.installs.mutex);
    copy = state.installs.value;
  }
  return files::write_atomic(state.data_dir / "installs.json", installs_file_text(copy));
}

void serialize_installation(const Installation& record, std::string& out) { out += json::to_compact(record); }

}  // namespace forge::install
