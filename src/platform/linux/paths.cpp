/*
 * Finds the user's data home from the environment or the password database, and checks and opens
 * https addresses.
 */
#include "platform/linux/paths.hpp"

#include <gio/gio.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/linux/gobject.hpp"

namespace forge::platform {

std::expected<std::filesystem::path, std::string> user_data_home() {
  // Only an absolute XDG_DATA_HOME counts; an empty or relative value such as "data" falls through
  // to the home folder.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return std::filesystem::path(xdg);
  std::string home;
  if (const char* env = std::getenv("HOME"); env && *env == '/') {
    home = env;
  } else {
    // A fixed 16 KiB buffer; if the entry does not fit, getpwuid_r fails, home stays empty and an
    // error is returned.
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
      home = found->pw_dir;
  }
  if (home.empty()) return std::unexpected(std::string("Der Benutzerordner ist unbekannt (HOME ist nicht gesetzt)."));
  return std::filesystem::path(home) / ".local" / "share";
}

bool is_https_url(std::string_view url) {
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return false;
  const std::string text(url);
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return false;
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  const bool ok = scheme && g_ascii_strcasecmp(scheme, "https") == 0 && host && *host;
  g_uri_unref(uri);
  return ok;
}

std::expected<void, std::string> open_https_url(const std::string& url) {
  if (!is_https_url(url)) return std::unexpected("Nur https-Adressen werden geöffnet: " + url);
  GErrorPtr error;
  // The GError text is used when present, otherwise GErrorPtr's fallback message.
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, error.out())) return std::unexpected(error.message());
  return {};
}

}  // namespace forge::platform
