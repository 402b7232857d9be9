// Small file helpers shared by every part that keeps data in the data folder.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace forge::files {

namespace fs = std::filesystem;

// The whole file, or nothing when it is missing or cannot be read.
std::optional<std::string> read_file(const fs::path& path);

// Writes `text` to the sibling "<name>.tmp" (created or truncated), then renames it over `target`.
// Saves of one target never overlap (one lock per target path). No folder is created.
// Failure: "Dateifehler: {}"; a written temporary file stays after a failed rename.
std::expected<void, std::string> write_atomic(const fs::path& target, std::string_view text);

// create_directories with the shared file error text.
std::expected<void, std::string> create_dirs(const fs::path& dir);

}  // namespace forge::files
