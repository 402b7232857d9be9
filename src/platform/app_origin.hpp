// The app-local origin from which the embedded pages are served.
#pragma once

#include <string_view>

namespace forge::platform {

inline constexpr std::string_view app_scheme = "forge";
inline constexpr std::string_view app_origin = "forge://app";

// True for an address on the app origin: "forge://app/" followed by anything. Only the exact
// origin counts: "forge://app.other/", "forge://app:1/" or "forge://user@app/" are foreign.
constexpr bool is_app_url(std::string_view url) {
  constexpr std::string_view prefix = "forge://app/";
  return url.substr(0, prefix.size()) == prefix;
}

}  // namespace forge::platform
