/*
 * Wraps raw POSIX descriptors. File owns one descriptor, closes it on destruction or
 * move-assignment, and retries calls interrupted by a signal. ConfinedDir owns a descriptor of its
 * root folder and reaches deeper folders only with openat relative to descriptors it already
 * holds. Every descriptor is opened with close-on-exec, and failures carry errno as a system error
 * code.
 */
#include "platform/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace forge::platform {

namespace {

// errno is read at once, before another call can change it; a zero errno becomes EIO, so a failure
// never turns into an empty error code that would read as success.
std::error_code last_error() {
  const int e = errno;
  return std::error_code(e != 0 ? e : EIO, std::system_category());
}

void close_quietly(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// File

std::expected<File, std::error_code> File::open(const std::filesystem::path& path, Mode mode, unsigned permissions) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::Read: flags |= O_RDONLY; break;
    case Mode::WriteTruncate: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case Mode::WriteAppend: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
  }
  int fd;
  do {
    fd = ::open(path.c_str(), flags, static_cast<mode_t>(permissions));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(last_error());
  if (mode == Mode::Read) {
    // A folder opens for reading on this system; for a file operation it is an error.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      return std::unexpected(std::make_error_code(std::errc::is_a_directory));
    }
  }
  return File(fd);
}

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close_quietly(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

File::~File() { close_quietly(fd_); }

// Only EINTR is retried; any other failure is returned, and so is any count, including 0 at the
// end of the file.
std::expected<size_t, std::error_code> File::read(std::span<char> out) {
  for (;;) {
    const ssize_t n = ::read(fd_, out.data(), out.size());
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return std::unexpected(last_error());
  }
}

// For example, a 10-byte buffer with a 4-byte file reads 4, then 0, and returns 4 without an
// error.
std::expected<size_t, std::error_code> File::read_full(std::span<char> out) {
  size_t total = 0;
  while (total < out.size()) {
    auto n = read(out.subspan(total));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    total += *n;
  }
  return total;
}

std::expected<void, std::error_code> File::write_all(std::span<const char> data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    // After a short write the span advances past the bytes taken and the rest is written again; an
    // empty span makes no call at all.
    data = data.subspan(static_cast<size_t>(n));
  }
  return {};
}

std::expected<void, std::error_code> File::set_permissions(unsigned permissions) {
  if (::fchmod(fd_, static_cast<mode_t>(permissions)) != 0) return std::unexpected(last_error());
  return {};
}

std::expected<void, std::error_code> File::close() {
  // The handle is cleared first, so the destructor never closes it again and a second close
  // returns success.
  const int fd = std::exchange(fd_, -1);
  if (fd < 0) return {};
  // On Linux the descriptor is released even when close reports an error; never retry.
  if (::close(fd) != 0 && errno != EINTR) return std::unexpected(last_error());
  return {};
}

// ---------------------------------------------------------------------------------------------
// ConfinedDir

std::expected<ConfinedDir, std::error_code> ConfinedDir::open(const std::filesystem::path& root) {
  // O_NOFOLLOW guards only the last component of root; O_DIRECTORY makes a plain file fail.
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  return ConfinedDir(fd);
}

ConfinedDir::ConfinedDir(ConfinedDir&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

ConfinedDir& ConfinedDir::operator=(ConfinedDir&& other) noexcept {
  if (this != &other) {
    close_quietly(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

ConfinedDir::~ConfinedDir() { close_quietly(fd_); }

std::expected<int, std::error_code> ConfinedDir::walk(std::span<const std::string> components, bool create) {
  // Walking starts from a duplicate, so the root stays open and the caller always gets a
  // descriptor of its own to close, even for an empty list.
  int current = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (current < 0) return std::unexpected(last_error());
  for (const std::string& component : components) {
    // EEXIST is accepted so existing folders are reused; the openat below fails if the name is not
    // a folder.
    if (create && ::mkdirat(current, component.c_str(), 0755) != 0 && errno != EEXIST) {
      auto error = last_error();
      ::close(current);
      return std::unexpected(error);
    }
    // O_NOFOLLOW: a symbolic link in the way is an error (ELOOP or ENOTDIR), never followed.
    const int next = ::openat(current, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    auto error = last_error();
    ::close(current);
    if (next < 0) return std::unexpected(error);
    current = next;
  }
  return current;
}

std::expected<void, std::error_code> ConfinedDir::create_dirs(std::span<const std::string> components) {
  auto dir = walk(components, true);
  if (!dir) return std::unexpected(dir.error());
  ::close(*dir);
  return {};
}

std::expected<File, std::error_code> ConfinedDir::create_file(std::span<const std::string> components) {
  if (components.empty()) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  // All but the last component are folders, created when missing; a one-component path walks
  // nothing and uses a duplicate of the root.
  auto dir = walk(components.first(components.size() - 1), true);
  if (!dir) return std::unexpected(dir.error());
  int fd;
  do {
    // O_NOFOLLOW also refuses a symbolic link in the file's place, so an existing link is never
    // written through.
    fd = ::openat(*dir, components.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  auto error = last_error();
  ::close(*dir);
  if (fd < 0) return std::unexpected(error);
  return File(fd);
}

}  // namespace forge::platform
