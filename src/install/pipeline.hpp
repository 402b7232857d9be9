// The install pipeline: one catalog entry becomes an installed game.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/http.hpp"
#include "install/download_control.hpp"
#include "install/records.hpp"
#include "platform/host.hpp"

namespace forge {
struct AppState;
}

namespace forge::install {

// Where an install gets its bytes from and where its events go. The dispatcher fills it from the
// application handle, the state's general client and the build's engine address.
struct InstallEnv {
  platform::Host* host = nullptr;
  const http::Client* client = nullptr;
  std::string engine_base_url;
};

// The first 20 bytes of an engine pack, little-endian.
struct PackHeader {
  uint32_t format = 0;
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t patch = 0;
};

// "{major}.{minor}", with ".{patch}" when the patch is not 0.
std::string runtime_text(const PackHeader& header);

// Reads and checks the pack's header; gives the runtime text. Failures: "Dateifehler: {}" (also
// for a file shorter than 20 bytes), "Die Spieldatei ist kein Godot-Paket.", "Unbekannte
// Godot-Version im Spielpaket." (major outside 3 to 9).
std::expected<std::string, std::string> read_pack_header(const std::filesystem::path& pack);

// Downloads the game archive (phase "game"), unpacks it into games/.staging-<id> ("unpack"),
// checks the pack, makes sure of its engine ("runtime" when it is missing), swaps the staging
// folder in, deletes the archive, records the installation in the state and in installs.json and
// sends "done". The installed version stays untouched until the swap.
std::expected<Installation, std::string> run_install(const InstallEnv& env, AppState& state,
                                                     const DownloadControl& control, std::string_view game_id,
                                                     const std::string& url, const std::string& version,
                                                     const std::optional<std::string>& pack);

}  // namespace forge::install
