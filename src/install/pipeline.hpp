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

// games/.staging-<id> in the data folder: where the game archive is unpacked before the swap.
std::filesystem::path staging_path(const std::filesystem::path& data_dir, std::string_view game_id);

// Downloads the game archive (phase "game"), unpacks it into games/.staging-<id> ("unpack"),
// checks the pack, makes sure of its engine ("runtime" when it is missing), swaps the staging
// folder in, deletes the archive, records the installation in the state and in installs.json and
// sends "done". The installed version stays untouched until the swap.
//
// Where the control is read: for pause and cancel, at every piece of both downloads and once
// before the engine is fetched; for a cancel alone, also before each entry and piece of the
// unpacking and right before the swap. So a cancel at any time before the swap ends the install
// with "CANCELLED"; a pause after the game archive is complete takes effect only before an
// engine fetch, and otherwise the install completes.
std::expected<Installation, std::string> run_install(const InstallEnv& env, AppState& state,
                                                     const DownloadControl& control, std::string_view game_id,
                                                     const std::string& url, const std::string& version,
                                                     const std::optional<std::string>& pack);

}  // namespace forge::install
