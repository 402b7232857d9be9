// The file installs.json: the list of installed games, and the compact form of one record.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "install/records.hpp"

namespace forge::install {

// Reads installs.json of the data folder at start. The whole file must be one JSON array of
// records (strict reader); a missing or unreadable file, or any fault in any element, gives an
// empty list. Nothing is reported and the file is never rewritten here.
std::vector<Installation> read_installs(const std::filesystem::path& data_dir);

// Appends the record as compact JSON (keys gameId, version, installedAt, packFile, runtime).
void serialize_installation(const Installation& record, std::string& out);

}  // namespace forge::install
