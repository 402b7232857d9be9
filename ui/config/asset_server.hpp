// Answers the requests of the app origin from the embedded asset table.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/application.hpp"
#include "ui/config/assets.hpp"

namespace forge::ui {

// The entry whose path equals `path` exactly, or null.
const EmbeddedAsset* find_asset(std::string_view path);

// The entry a request path is answered with: the path without one trailing and one leading "/"
// ("" is "index.html"), then that path + ".html", + "/index.html", and last "/index.html".
const EmbeddedAsset* resolve_asset(std::string_view request_path);

// The content type of a file: known content signatures first (fonts, images), then the extension.
std::string content_type_for(std::string_view path, std::string_view body);

// The whole answer: decompressed body, content type and, for HTML pages, the security policy.
std::expected<platform::AssetResponse, std::string> serve_asset(std::string_view request_path);

}  // namespace forge::ui
