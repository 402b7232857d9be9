// The file installs.json: the list of installed games, and the compact form of one record.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "install/records.hpp"

namespace forge {
struct AppState;
}

namespace forge::install {

// Reads installs.json of the data folder at start. The whole file must be one JSON array of
// records (strict reader); a missing or unreadable file, or any fault in any element, gives an
// empty list. Nothing is reported and the file is never rewritten here.
std::vector<Installation> read_installs(const std::filesystem::path& data_dir);

// Writes the list of installed games to installs.json (pretty, through installs.json.tmp). The
// list is copied under the installations lock; the file work happens outside it. Saves never
// overlap, so the file always ends up holding the list copied last. Failure: "Dateifehler: {}".
std::expected<void, std::string> save_installs(AppState& state);

// The pretty file form of a list: "[]" when empty, no line break at the end.
std::string installs_file_text(const std::vector<Installation>& records);

// Appends the record as compact JSON (keys gameId, version, installedAt, packFile, runtime).
void serialize_installation(const Installation& record, std::string& out);

}  // namespace forge::install
