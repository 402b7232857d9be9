// Naming of a game's partial download in the folder downloads of the data folder:
// "<gameId>-<version>.zip.part", the version with every character other than A-Z, a-z, 0-9, "-"
// and "." written as "_".
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace forge::download {

inline constexpr std::string_view kPartialSuffix = ".zip.part";

// The version text as it stands in a partial file name (one "_" per other character).
std::string sanitize_version(std::string_view version);
std::string partial_file_name(std::string_view game_id, std::string_view version);
std::filesystem::path partial_download_path(const std::filesystem::path& data_dir, std::string_view game_id,
                                            std::string_view version);

// Whether `rest` can be a sanitised version: only A-Z, a-z, 0-9, "-", "." and "_".
bool is_sanitized_version(std::string_view rest);

}  // namespace forge::download
