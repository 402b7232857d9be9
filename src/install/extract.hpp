// Unpacking a downloaded game archive into its staging folder, and choosing the game's pack file.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/zip.hpp"

namespace forge::install {

// Removes whatever stands at `staging_dir`, creates it afresh and unpacks every entry of the
// archive with an enclosed path into it, in archive order. Entries with unsafe names are skipped.
// Only folders and regular files are made, always below the staging folder: no links, no stored
// permissions or times. Returns the chosen pack's path relative to the staging folder, with "/"
// between its components.
//
// The pack is the first written file whose path equals `pack_name` or ends with "/" + `pack_name`;
// without a pack name, the first whose path ends with ".pck" (exact case).
//
// `stop`, when given, is asked before each entry and before each 8 KiB piece of an entry's
// content, so a large archive can be given up in the middle; its text ends the unpacking.
//
// Failures: "Dateifehler: {}", "Archiv beschädigt: {}", "Im Download fehlt die Spieldatei (.pck).",
// or the text of `stop`. What was unpacked before a failure stays; the archive is only read.
std::expected<std::string, std::string> extract_game_archive(const std::filesystem::path& archive,
                                                             const std::filesystem::path& staging_dir,
                                                             const std::optional<std::string>& pack_name,
                                                             const platform::StopCheck& stop = {});

}  // namespace forge::install
