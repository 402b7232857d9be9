// Where this user's data lives and how addresses leave the program.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace forge::platform {

// The user's data home: $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
std::expected<std::filesystem::path, std::string> user_data_home();

// True for an absolute https address with a host (nothing else is handed to the browser).
bool is_https_url(std::string_view url);
// Opens an https address in the user's default browser (no shell is involved).
std::expected<void, std::string> open_https_url(const std::string& url);

}  // namespace forge::platform
