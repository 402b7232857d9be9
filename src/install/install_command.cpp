#include "install/install_command.hpp"

#include <memory>
#include <mutex>
#include <system_error>

#include "common/errors.hpp"
#include "download/partial_file.hpp"
#include "install/control_commands.hpp"
#include "install/game_folder.hpp"
#include "platform/task.hpp"
#include "state/app_state.hpp"

namespace forge::install {

namespace fs = std::filesystem;

std::expected<Installation, std::string> install_game(const InstallEnv& env, AppState& state, std::string_view game_id) {
  if (auto valid = validate_game_id(game_id); !valid) return std::unexpected(valid.error());
  const std::string id(game_id);

  std::optional<catalog::CatalogEntry> entry;
  {
    std::lock_guard lock(state.catalog.mutex);
    for (const auto& e : state.catalog.value.entries) {
      if (e.game.id == id) {
        entry = e;
        break;
      }
    }
  }
  if (!entry) return std::unexpected(std::string("Dieses Spiel gibt es nicht im Shop."));
  if (!entry->asset_url) return std::unexpected(std::string("Für dieses Spiel gibt es noch keinen Download."));
  {
    std::lock_guard lock(state.running.mutex);
    if (state.running.value && state.running.value->game_id == id)
      return std::unexpected(std::string("Beende zuerst das Spiel, dann kann es aktualisiert werden."));
  }

  auto control = std::make_shared<DownloadControl>(kControlRun);
  {
    std::lock_guard lock(state.download_controls.mutex);
    if (!state.download_controls.value.try_emplace(id, control).second)
      return std::unexpected(std::string("Dieses Spiel wird schon heruntergeladen."));
  }

  std::expected<Installation, std::string> result = std::unexpected(std::string());
  try {
    result = run_install(env, state, *control, id, *entry->asset_url, entry->game.version, entry->pack);
  } catch (const std::exception& e) {
    result = std::unexpected(std::string("Interner Fehler: ") + e.what());
  } catch (...) {
    result = std::unexpected(std::string("Interner Fehler: unbekannter Fehler"));
  }

  // A cancel comes before the swap, so the installed version (if any) is untouched. The game's
  // archive and its staging folder go while the game is still registered: a new install of the
  // game can only start once this one is gone, so its fresh files are never the ones deleted
  // here. The staging folder is only moved aside here and deleted by a task of its own, so the
  // cancel is answered without waiting for a whole game's files. A partial engine archive stays
  // for the next install that needs that engine.
  if (!result && result.error() == "CANCELLED") {
    (void)platform::run_blocking([&] {
      std::error_code ec;
      fs::remove(download::partial_download_path(state.data_dir, id, entry->game.version), ec);
      discard_staging(state.data_dir, id);
    });
  }
  {
    std::lock_guard lock(state.download_controls.mutex);
    state.download_controls.value.erase(id);
  }
  return result;
}

}  // namespace forge::install
