/*
 * Resolves the executable for an engine version. If the file is absent, it takes a per-version
 * lock and fetches the release's sums file to pick the archive's digest. It then downloads the
 * archive resumably into the downloads folder, and a blocking task hashes it and unpacks the
 * executable. The per-version lock serialises installs that need the same version, and while they
 * wait for it they poll a stop control. The executable is written under a temporary name and
 * renamed, so it appears at its final path only once it is complete.
 */
#include "runtime/engine.hpp"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/core.h>

#include "common/digest.hpp"
#include "common/errors.hpp"
#include "common/text.hpp"
#include "download/resumable.hpp"
#include "platform/file.hpp"
#include "platform/task.hpp"
#include "platform/zip.hpp"

namespace forge::runtime {

namespace fs = std::filesystem;

namespace {

constexpr size_t kHashBuffer = 1024 * 1024;
constexpr auto kLockPoll = std::chrono::milliseconds(50);

constexpr std::string_view kDamagedDownload = "Godot-Download beschädigt (Prüfsumme falsch). Bitte erneut versuchen.";
constexpr std::string_view kNoProgram = "Godot-Archiv enthält kein Programm.";

// Reads the leading decimal digits only, so "3.5.3" gives 3 and "4.2" gives 4. A version with no
// leading digit gives 0, which picks the 3.x Linux naming. The loop stops once the value passes
// 1000, so a long run of digits cannot overflow.
unsigned major_of(std::string_view version) {
  unsigned major = 0;
  for (char c : version) {
    if (c < '0' || c > '9') break;
    major = major * 10 + static_cast<unsigned>(c - '0');
    if (major > 1000) break;
  }
  return major;
}

// One fetch of an engine version at a time: its partial download, temporary executable and
// folder are shared by every install that needs that version.
std::mutex& version_lock(std::string_view version) {
  // The table only grows and each mutex lives for the whole process, so the returned reference
  // stays valid after the table lock is released.
  static std::mutex table_lock;
  static std::map<std::string, std::unique_ptr<std::mutex>, std::less<>> table;
  std::lock_guard guard(table_lock);
  auto it = table.find(version);
  if (it == table.end()) it = table.emplace(std::string(version), std::make_unique<std::mutex>()).first;
  return *it->second;
}

// Any error, including a missing path, counts as not a regular file.
bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

EngineNames engine_names(std::string_view version, EnginePlatform platform) {
  EngineNames n;
  n.tag = fmt::format("{}-stable", version);
  if (platform == EnginePlatform::Windows) {
    n.entry = fmt::format("Godot_v{}-stable_win64.exe", version);
    n.executable = "godot.exe";
    n.temporary = "godot.exe.tmp";
  } else {
    // "3.5.3" has major 3, so the entry is Godot_v3.5.3-stable_x11.64; "4.2" gives
    // Godot_v4.2-stable_linux.x86_64.
    n.entry = major_of(version) <= 3 ? fmt::format("Godot_v{}-stable_x11.64", version)
                                     : fmt::format("Godot_v{}-stable_linux.x86_64", version);
    n.executable = "godot";
    n.temporary = "godot.tmp";
  }
  n.archive = n.entry + ".zip";
  return n;
}

fs::path runtime_exe_path(const fs::path& data_dir, std::string_view version) {
  // Uses the host platform's names, so the file is godot.exe on Windows and godot elsewhere.
  return data_dir / "runtimes" / fmt::format("godot-{}", version) / engine_names(version).executable;
}

std::optional<std::string> find_digest(std::string_view sums, std::string_view archive) {
  size_t pos = 0;
  while (pos < sums.size()) {
    size_t end = sums.find('\n', pos);
    std::string_view line = end == std::string_view::npos ? sums.substr(pos) : sums.substr(pos, end - pos);
    pos = end == std::string_view::npos ? sums.size() : end + 1;
    // A "\r" is dropped only from lines that ended with a newline, so a final unterminated line
    // keeps it here.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);

    // The first white-space character: the digest stands before it, the file name after it.
    size_t at = 0, after = 0;
    bool found = false;
    // Steps one character at a time; when it stops, `at` is the offset of the first white-space
    // character and `after` the offset just past it.
    while (!found && after < line.size()) {
      at = after;
      found = text::is_white_space(text::next_char(line, after));
    }
    // A line with no white space at all, including an empty line, is skipped.
    if (!found) continue;
    // A line with a digest and no name names no file, not even an empty name.
    const std::string_view name = text::trim(line.substr(after));
    if (name.empty() || name != archive) continue;
    // The first matching line wins, and later lines with the same name are never read.
    return ascii_lower(text::trim(line.substr(0, at)));
  }
  return std::nullopt;
}

std::expected<std::string, std::string> sha512_file(const fs::path& path) {
  auto file = platform::File::open(path, platform::File::Mode::Read);
  if (!file) return std::unexpected(app_error_from_io(file.error()));
  // One buffer is reused for every read, and a read of 0 bytes ends the loop.
  std::vector<char> buffer(kHashBuffer);
  Sha512 hash;
  for (;;) {
    auto n = file->read(buffer);
    if (!n) return std::unexpected(app_error_from_io(n.error()));
    if (*n == 0) break;
    hash.update(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(buffer.data()), *n));
  }
  const auto digest = hash.finish();
  return to_hex(digest);
}

std::expected<void, std::string> verify_and_extract_runtime(const fs::path& partial, std::string_view expected_digest,
                                                            std::string_view entry_name, const fs::path& engine_dir,
                                                            const fs::path& executable, const fs::path& temporary) {
  auto digest = sha512_file(partial);
  if (!digest) return std::unexpected(digest.error());
  std::error_code ec;
  // This is an exact text comparison, so both digests must use the same letter case; find_digest
  // lowers its result for this.
  if (*digest != expected_digest) {
    // Deleting the mismatched download makes the next attempt start over instead of resuming bad
    // bytes. If the removal itself fails, that I/O error is returned instead of the mismatch text.
    fs::remove(partial, ec);
    if (ec) return std::unexpected(app_error_from_io(ec));
    return std::unexpected(std::string(kDamagedDownload));
  }

  {
    auto zip = platform::ZipArchive::open(partial);
    if (!zip) {
      // An error marked as concerning the file is passed on unchanged; any other is prefixed as a
      // damaged archive.
      if (zip.error().file) return std::unexpected(zip.error().message);
      return std::unexpected(fmt::format("Archiv beschädigt: {}", zip.error().message));
    }
    auto entry = zip->open_entry(entry_name);
    if (!entry) return std::unexpected(std::string(kNoProgram));

    fs::create_directories(engine_dir, ec);
    if (ec) return std::unexpected(app_error_from_io(ec));
    // Writing under the temporary name and renaming afterwards means a failure at any step leaves
    // nothing at the executable's path, which is the path ensure_runtime tests for presence.
    auto out = platform::File::open(temporary, platform::File::Mode::WriteTruncate, 0755);
    if (!out) return std::unexpected(app_error_from_io(out.error()));
    if (auto copied = entry->copy_to(*out); !copied) return std::unexpected(copied.error());
    // The engine must be runnable, whatever the umask left of the mode it was created with.
    if (auto made = out->set_permissions(0755); !made) return std::unexpected(app_error_from_io(made.error()));
    if (auto closed = out->close(); !closed) return std::unexpected(app_error_from_io(closed.error()));
    fs::rename(temporary, executable, ec);
    if (ec) return std::unexpected(app_error_from_io(ec));
  }  // the archive is closed before its file goes

  // The download is removed only after the rename, so an earlier failure leaves it in place for a
  // later attempt.
  fs::remove(partial, ec);
  if (ec) return std::unexpected(app_error_from_io(ec));
  return {};
}

std::expected<fs::path, std::string> ensure_runtime(const RuntimeContext& context, std::string_view version) {
  const fs::path exe = runtime_exe_path(context.data_dir, version);
  if (is_file(exe)) return exe;

  // Another install may be fetching this version; wait for it, but stay stoppable meanwhile.
  static const install::DownloadControl kRun{install::kControlRun};
  const install::DownloadControl& control = context.control ? *context.control : kRun;
  std::unique_lock lock(version_lock(version), std::defer_lock);
  // Polling with try_lock instead of blocking lets a pause or cancel end the wait within about one
  // poll interval of 50 ms.
  while (!lock.try_lock()) {
    if (auto stop = install::stop_requested(control)) return std::unexpected(*stop);
    std::this_thread::sleep_for(kLockPoll);
  }
  // Checked again under the lock so a version fetched by the install that held the lock is not
  // fetched twice.
  if (is_file(exe)) return exe;  // the other install has just put it in place
  if (auto stop = install::stop_requested(control)) return std::unexpected(*stop);

  const EngineNames names = engine_names(version);
  const std::string sums_url = fmt::format("{}/{}/SHA512-SUMS.txt", context.base_url, names.tag);
  auto sums = context.client->fetch(http::Request{.url = sums_url});
  if (!sums) return std::unexpected(app_error_from_http(sums.error()));
  // Only a 4xx or 5xx status counts as not found; any other status goes on to search the body for
  // the digest.
  if (sums->head.status >= 400 && sums->head.status <= 599)
    return std::unexpected(fmt::format("Godot {} wurde nicht gefunden.", version));
  auto digest = find_digest(text::utf8_lossy(sums->body), names.archive);
  if (!digest) return std::unexpected(fmt::format("Keine Prüfsumme für Godot {} gefunden.", version));

  const fs::path downloads = context.data_dir / "downloads";
  std::error_code ec;
  fs::create_directories(downloads, ec);
  if (ec) return std::unexpected(app_error_from_io(ec));
  // The partial file has a fixed name per archive, so every fetch of that archive resumes into the
  // same file.
  const fs::path partial = downloads / (names.archive + ".part");
  const std::string archive_url = fmt::format("{}/{}/{}", context.base_url, names.tag, names.archive);
  if (auto got = download::download_resumable(*context.client, archive_url, partial, "runtime", control, context.events);
      !got)
    return std::unexpected(got.error());

  const fs::path engine_dir = exe.parent_path();
  // The hash and unpack run as a blocking task. The first check below covers the task failing to
  // run; the second covers the work's own error.
  auto done = platform::run_blocking([&] {
    return verify_and_extract_runtime(partial, *digest, names.entry, engine_dir, exe, engine_dir / names.temporary);
  });
  if (!done) return std::unexpected(done.error());
  if (!*done) return std::unexpected(done->error());
  return exe;
}

}  // namespace forge::runtime
