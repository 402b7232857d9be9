// The program's private runtime folder for its sockets: "$XDG_RUNTIME_DIR/<identifier>", or
// "/tmp/<identifier>-<uid>" when the session has no runtime folder. Created with mode 0700; an
// existing folder must be a real folder (no symbolic link) owned by this user.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace forge::platform {

std::expected<std::filesystem::path, std::string> runtime_dir(std::string_view identifier);

// Creates `dir` (its parent must exist) with mode 0700, or checks an existing one: a folder, not
// a link, owned by this user; group and other access is taken away.
std::expected<void, std::string> ensure_private_dir(const std::filesystem::path& dir);

}  // namespace forge::platform
