// The command that installs, updates or resumes a game.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "install/pipeline.hpp"
#include "install/records.hpp"

namespace forge {
struct AppState;
}

namespace forge::install {

// Checks, in this order: the id rule, a catalog entry ("Dieses Spiel gibt es nicht im Shop."), its
// download address ("Für dieses Spiel gibt es noch keinen Download."), the game not running
// ("Beende zuerst das Spiel, dann kann es aktualisiert werden."), no install of it registered
// ("Dieses Spiel wird schon heruntergeladen."). Then registers the game's DownloadControl, runs
// the pipeline, after "CANCELLED" deletes the partial game archive and the staging folder (not a
// partial engine archive), and removes the registration whatever the outcome.
std::expected<Installation, std::string> install_game(const InstallEnv& env, AppState& state, std::string_view game_id);

}  // namespace forge::install
