// The pages embedded in the executable: a fixed table of Brotli-compressed files.
#pragma once

#include <span>
#include <string_view>

namespace forge::ui {

struct EmbeddedAsset {
  std::string_view path;               // absolute request path, e.g. "/index.html"
  std::span<const unsigned char> body;  // Brotli-compressed bytes
};

// Generated at build time from the built pages.
std::span<const EmbeddedAsset> asset_table();
// 'sha256-...' sources of every embedded script, added to each page's script-src.
std::span<const std::string_view> global_script_hashes();

}  // namespace forge::ui
