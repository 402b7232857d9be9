/*
 * Creates or checks the per-user runtime folder: runtime_dir picks the location and
 * ensure_private_dir enforces type, owner and mode.
 */
#include "platform/linux/runtime_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace forge::platform {

std::expected<void, std::string> ensure_private_dir(const std::filesystem::path& dir) {
  const std::string text = dir.string();
  // EEXIST is tolerated; an existing path is checked by the steps below instead.
  if (::mkdir(text.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected("Laufzeitordner " + text + ": " + std::strerror(errno));
  struct stat st{};
  // lstat rather than stat, so a symbolic link at this path fails the S_ISDIR test instead of
  // being followed.
  if (::lstat(text.c_str(), &st) != 0)
    return std::unexpected("Laufzeitordner " + text + ": " + std::strerror(errno));
  if (!S_ISDIR(st.st_mode))
    return std::unexpected("Laufzeitordner " + text + " ist kein Ordner");
  if (st.st_uid != ::getuid())
    return std::unexpected("Laufzeitordner " + text + " gehört einem anderen Benutzer");
  // chmod runs only when group or other bits are set; for example, mode 0755 becomes 0700.
  if ((st.st_mode & 077) != 0 && ::chmod(text.c_str(), 0700) != 0)
    return std::unexpected("Laufzeitordner " + text + ": " + std::strerror(errno));
  return {};
}

std::expected<std::filesystem::path, std::string> runtime_dir(std::string_view identifier) {
  std::filesystem::path dir;
  const char* base = std::getenv("XDG_RUNTIME_DIR");
  if (base && *base == '/') {
    dir = std::filesystem::path(base) / std::string(identifier);
  } else {
    // For example, identifier "app" and uid 1000 give /tmp/app-1000.
    dir = std::filesystem::path("/tmp") / (std::string(identifier) + "-" + std::to_string(::getuid()));
  }
  if (auto ok = ensure_private_dir(dir); !ok) return std::unexpected(ok.error());
  return dir;
}

}  // namespace forge::platform
