/*
 * Maps a sign-in form page name to a path on the website and asks the host to open the full
 * address in the default browser.
 */
#include "lib/website.hpp"

#include <fmt/core.h>

#include "forge/build_settings.hpp"

namespace forge::lib {

std::expected<void, std::string> open_website(platform::Host& host, std::string_view page) {
  std::string_view path;
  if (page == "reset")
    path = "/reset";
  else if (page == "signup")
    path = "/signup";
  else
    return std::unexpected(std::string("Unbekannte Seite."));
  // The address is the build's website base followed by the path; a failure from the host comes
  // back with its message wrapped.
  const std::string url = std::string(build::website_url) + std::string(path);
  if (auto opened = host.open_url(url); !opened)
    return std::unexpected(fmt::format("Der Browser ließ sich nicht öffnen: {}", opened.error()));
  return {};
}

}  // namespace forge::lib
