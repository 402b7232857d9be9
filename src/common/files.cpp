/*
 * Reads whole files, and saves them by writing a sibling ".tmp" file that is then renamed over the
 * target. write_atomic holds the per-target mutex from target_lock while write_whole writes the
 * temporary file and the rename follows. Failures become "Dateifehler" texts built from errno or a
 * filesystem error code.
 */
#include "common/files.hpp"

#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "common/errors.hpp"

namespace forge::files {

namespace {

std::error_code last_error() {
  const int e = errno;
  // Callers clear errno before each C call so that an old value is not reported; a failure that
  // sets no errno is reported as io_error.
  return e != 0 ? std::error_code(e, std::system_category()) : std::make_error_code(std::errc::io_error);
}

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// One lock per target file, so two saves of the same file never use its temporary file at once.
// Targets are few (the data folder's JSON files), so the table stays small.
std::mutex& target_lock(const fs::path& target) {
  std::error_code ec;
  // The path is resolved as far as possible so that spellings like "data/x.json" and
  // "./data/x.json" share one mutex; each fallback runs only if the step before it failed.
  fs::path key = fs::weakly_canonical(target, ec);
  if (ec) key = fs::absolute(target, ec).lexically_normal();
  if (ec) key = target.lexically_normal();

  static std::mutex table_lock;
  static std::map<std::string, std::unique_ptr<std::mutex>> table;
  std::lock_guard guard(table_lock);
  auto& slot = table[key.native()];
  // Entries are never removed, so the returned mutex outlives the release of table_lock.
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

std::expected<void, std::string> write_whole(const fs::path& path, std::string_view text) {
  errno = 0;
  File f(std::fopen(path.c_str(), "wb"));
  if (!f) return std::unexpected(app_error_from_io(last_error()));
  errno = 0;
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), f.get()) != text.size())
    return std::unexpected(app_error_from_io(last_error()));
  errno = 0;
  // release stops the deleter from closing the stream a second time; a failing close still fails
  // the save.
  if (std::fclose(f.release()) != 0) return std::unexpected(app_error_from_io(last_error()));
  return {};
}

}  // namespace

std::optional<std::string> read_file(const fs::path& path) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return std::nullopt;
  std::string out;
  std::error_code ec;
  if (const auto size = fs::file_size(path, ec); !ec) out.reserve(size);
  char buf[64 * 1024];
  for (;;) {
    const size_t n = std::fread(buf, 1, sizeof buf, f.get());
    out.append(buf, n);
    // A short read means end of file or an error, and ferror below tells the two apart.
    if (n < sizeof buf) break;
  }
  if (std::ferror(f.get())) return std::nullopt;  // a folder, or a read error part-way
  return out;
}

std::expected<void, std::string> write_atomic(const fs::path& target, std::string_view text) {
  fs::path tmp = target;
  tmp += ".tmp";

  std::lock_guard guard(target_lock(target));
  if (auto written = write_whole(tmp, text); !written) return written;
  std::error_code ec;
  fs::rename(tmp, target, ec);
  if (ec) return std::unexpected(app_error_from_io(ec));  // the temporary file stays for inspection
  return {};
}

std::expected<void, std::string> create_dirs(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(app_error_from_io(ec));
  return {};
}

}  // namespace forge::files
