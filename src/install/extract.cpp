/*
 * Unpacks a ZIP archive into a freshly emptied staging folder and reports which extracted file is
 * the game's pack. Each entry's raw name is decoded and reduced to enclosed components. The entry
 * is then created as a folder or written as a file through a ConfinedDir opened on the staging
 * folder. The stop check runs before each entry and is passed to the content copy. The first
 * written file that is_pack accepts is remembered and returned.
 */
#include "install/extract.hpp"

#include <system_error>

#include <fmt/core.h>

#include "common/errors.hpp"
#include "install/enclosed_path.hpp"
#include "install/game_folder.hpp"
#include "platform/file.hpp"
#include "platform/zip.hpp"

namespace forge::install {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMissingPack = "Im Download fehlt die Spieldatei (.pck).";

std::string damaged(std::string_view detail) { return fmt::format("Archiv beschädigt: {}", detail); }

std::string joined(const std::vector<std::string>& components) {
  std::string out;
  for (const auto& c : components) {
    if (!out.empty()) out += '/';
    out += c;
  }
  return out;
}

// With pack_name "game.pck", "game.pck" and "bin/game.pck" match but "bin/mygame.pck" does not. An
// empty pack_name matches nothing, which ends in the missing-pack failure.
bool is_pack(std::string_view path, const std::optional<std::string>& pack_name) {
  if (pack_name) {
    if (pack_name->empty()) return false;
    if (path == *pack_name) return true;
    return path.size() > pack_name->size() && path.ends_with(*pack_name) &&
           path[path.size() - pack_name->size() - 1] == '/';
  }
  return path.size() >= 4 && path.ends_with(".pck");
}

}  // namespace

std::expected<std::string, std::string> extract_game_archive(const fs::path& archive, const fs::path& staging_dir,
                                                             const std::optional<std::string>& pack_name,
                                                             const platform::StopCheck& stop) {
  if (auto removed = remove_tree(staging_dir); !removed) return std::unexpected(removed.error());
  std::error_code ec;
  fs::create_directories(staging_dir, ec);
  if (ec) return std::unexpected(app_error_from_io(ec));
  auto staging = platform::ConfinedDir::open(staging_dir);
  if (!staging) return std::unexpected(app_error_from_io(staging.error()));

  auto zip = platform::ZipArchive::open(archive);
  if (!zip) {
    // A file-level failure already carries its own text; anything else is reported as a damaged
    // archive.
    if (zip.error().file) return std::unexpected(zip.error().message);
    return std::unexpected(damaged(zip.error().message));
  }

  std::optional<std::string> chosen;
  const uint64_t count = zip->entry_count();
  for (uint64_t index = 0; index < count; ++index) {
    if (stop)
      if (auto reason = stop()) return std::unexpected(std::move(*reason));
    auto entry = zip->open_entry(index);
    // The entry is opened before its name is judged, so a damaged entry fails the whole unpack
    // even when its name would be skipped.
    if (!entry) return std::unexpected(damaged(entry.error()));

    const std::string& raw = zip->raw_name(index);
    auto components = enclosed_components(entry_name_text(raw));
    if (!components) continue;  // unsafe names are skipped without a trace

    // A folder entry is recognised by its raw name ending in a separator, before decoding.
    if (!raw.empty() && (raw.back() == '/' || raw.back() == '\\')) {
      if (auto made = staging->create_dirs(*components); !made) return std::unexpected(app_error_from_io(made.error()));
      continue;
    }

    auto out = staging->create_file(*components);
    if (!out) return std::unexpected(app_error_from_io(out.error()));
    if (auto copied = entry->copy_to(*out, stop); !copied) return std::unexpected(copied.error());
    if (auto closed = out->close(); !closed) return std::unexpected(app_error_from_io(closed.error()));

    if (!chosen) {
      std::string path = joined(*components);
      if (is_pack(path, pack_name)) chosen = std::move(path);
    }
  }
  if (!chosen) return std::unexpected(std::string(kMissingPack));
  return *chosen;
}

}  // namespace forge::install
