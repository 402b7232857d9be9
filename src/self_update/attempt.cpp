/*
 * Keeps the record of the last update handed to the installer as a compact JSON file. Reading maps
 * every failure to no record. Saving writes in place and only reports a failure on standard error.
 * The counting rule raises the count for a repeated version. The record binding below ties the
 * three fields to their keys for both reading and writing.
 */
#include "self_update/attempt.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/core.h>

#include <cerrno>
#include <cstdio>
#include <limits>
#include <system_error>

#include "common/files.hpp"
#include "common/json.hpp"

namespace forge::json {

template <>
struct Record<self_update::InstallAttempt> {
  static constexpr std::string_view name = "InstallAttempt";
  static constexpr auto fields = std::make_tuple(field("version", &self_update::InstallAttempt::version),
                                                 field("attempts", &self_update::InstallAttempt::attempts),
                                                 field("last", &self_update::InstallAttempt::last));
};

}  // namespace forge::json

namespace forge::self_update {

namespace {

std::string io_text(const std::error_code& ec) { return fmt::format("{} (os error {})", ec.message(), ec.value()); }

void report_not_saved(const std::string& text) {
  std::string line = fmt::format("update attempt not saved: {}\n", text);
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

// Creates or truncates the file, then writes all of `content`.
std::error_code write_in_place(const std::filesystem::path& path, std::string_view content) {
  // O_TRUNC clears any longer earlier content, and O_CLOEXEC keeps the descriptor out of child
  // processes; the umask further limits the 0666 mode.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return {errno, std::system_category()};
  std::error_code result;
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      // An interrupted write is retried. After a short write, only the written prefix is dropped
      // and the rest is written on the next pass.
      if (errno == EINTR) continue;
      result = {errno, std::system_category()};
      break;
    }
    content.remove_prefix(static_cast<size_t>(n));
  }
  // A close error is kept only when no write error came first.
  if (::close(fd) != 0 && !result) result = {errno, std::system_category()};
  return result;
}

}  // namespace

std::optional<InstallAttempt> read_install_attempt(const std::optional<std::filesystem::path>& path) {
  if (!path) return std::nullopt;
  auto text = files::read_file(*path);
  if (!text) return std::nullopt;
  auto record = json::read_text<InstallAttempt>(*text);
  if (!record) return std::nullopt;
  return *record;
}

std::string serialize_install_attempt(const InstallAttempt& attempt) { return json::to_compact(attempt); }

void save_install_attempt(const std::optional<std::filesystem::path>& path, const InstallAttempt& attempt) {
  if (!path) return;
  std::error_code ec;
  // A bare file name has no parent, so no folder is created and ec stays clear.
  if (path->has_parent_path()) std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) return report_not_saved(io_text(ec));
  if (auto failed = write_in_place(*path, serialize_install_attempt(attempt))) report_not_saved(io_text(failed));
}

InstallAttempt next_install_attempt(const std::optional<InstallAttempt>& previous, const std::string& offered_version,
                                    uint64_t now) {
  uint32_t attempts = 1;
  if (previous && previous->version == offered_version) {
    // Stays at the largest uint32 value so the count never wraps back to 0.
    attempts = previous->attempts == std::numeric_limits<uint32_t>::max() ? previous->attempts : previous->attempts + 1;
  }
  return InstallAttempt{offered_version, attempts, now};
}

}  // namespace forge::self_update
