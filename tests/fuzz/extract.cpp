// Extraction of a downloaded game archive, whatever its bytes, into the staging folder.
#include <map>

#include "fuzz_support.hpp"
#include "install/enclosed_path.hpp"
#include "install/extract.hpp"
#include "platform/zip.hpp"

using namespace forge;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSentinel = "left alone\n";

// Everything below `root` that is not a folder, with its kind and (for files) content.
std::map<std::string, std::string> listing(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::none, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const auto status = it->symlink_status(ec);
    const std::string rel = it->path().lexically_relative(root).generic_string();
    if (status.type() == fs::file_type::directory) {
      out[rel] = "<dir>";
    } else if (status.type() == fs::file_type::regular) {
      out[rel] = fs::file_size(it->path(), ec) <= 1 << 16 ? fuzz::read_back(it->path()) : "<large>";
    } else {
      out[rel] = "<other>";
    }
  }
  return out;
}

std::string entry_content(platform::ZipArchive& zip, uint64_t index) {
  auto entry = zip.open_entry(index);
  fuzz::check(entry.has_value(), "an entry that was unpacked opens again");
  std::string content;
  std::array<char, 8192> piece;
  for (;;) {
    auto n = entry->read(piece);
    fuzz::check(n.has_value(), "an entry that was unpacked reads again");
    if (*n == 0) return content;
    content.append(piece.data(), *n);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path sandbox = fuzz::fresh_dir("sandbox");
  const fs::path archive = sandbox / "downloads" / "game-1.zip.part";
  const fs::path staging = sandbox / "games" / ".staging-game";
  fs::create_directories(archive.parent_path());
  fs::create_directories(sandbox / "games" / "other");
  fuzz::write_file(archive, fuzz::as_text(data, size));
  fuzz::write_file(sandbox / "games" / "other" / "keep.txt", kSentinel);
  fuzz::write_file(sandbox / "outside.txt", kSentinel);
  // A left-over staging folder from an earlier attempt goes first.
  // (its name ends with a dot, which no entry can make).
  fs::create_directories(staging / "old.");
  fuzz::write_file(staging / "old." / "stale.txt", kSentinel);

  std::optional<std::string> pack;
  if (size % 3 == 1) pack = "game.pck";
  if (size % 3 == 2) pack = "";
  const auto result = install::extract_game_archive(archive, staging, pack);

  // Nothing outside the staging folder was made, changed or removed, and inside it there are only
  // folders and plain files (no links, devices or pipes).
  auto after = listing(sandbox);
  std::map<std::string, std::string> outside;
  for (const auto& [path, content] : after) {
    if (path.starts_with("games/.staging-game/")) {
      fuzz::check(content != "<other>", "only folders and plain files are unpacked", path);
      fuzz::check(!path.starts_with("games/.staging-game/old."), "the old staging folder is gone", path);
    } else {
      outside[path] = content;
    }
  }
  const std::map<std::string, std::string> expected_outside = {
      {"downloads", "<dir>"},
      {"downloads/game-1.zip.part", std::string(fuzz::as_text(data, size))},
      {"games", "<dir>"},
      {"games/.staging-game", "<dir>"},
      {"games/other", "<dir>"},
      {"games/other/keep.txt", std::string(kSentinel)},
      {"outside.txt", std::string(kSentinel)},
  };
  if (size > 1 << 16) outside["downloads/game-1.zip.part"] = std::string(fuzz::as_text(data, size));
  fuzz::check(outside == expected_outside, "nothing outside the staging folder is touched");

  if (!result) {
    const std::string& e = result.error();
    fuzz::check(e.starts_with("Dateifehler: ") || e.starts_with("Archiv beschädigt: ") ||
                    e == "Im Download fehlt die Spieldatei (.pck).",
                "a failure is one of the extraction's messages", e);
    return 0;
  }

  // The pack: a plain file that was written, chosen by the pack rule.
  const fs::path pack_path = staging / *result;
  fuzz::check(fs::is_regular_file(fs::symlink_status(pack_path)), "the pack is a written file", *result);
  auto parts = install::enclosed_components(*result);
  fuzz::check(parts.has_value(), "the pack path is an enclosed path", *result);
  if (pack) {
    fuzz::check(*result == *pack || result->ends_with("/" + *pack), "the pack has the catalog's name", *result);
  } else {
    fuzz::check(result->ends_with(".pck"), "the pack is a .pck file", *result);
  }

  // Every entry with an enclosed path stands where its name says, files with the content of the
  // last entry written there.
  auto zip = platform::ZipArchive::open(archive);
  fuzz::check(zip.has_value(), "an archive that was unpacked opens again");
  std::map<std::string, uint64_t> last_writer;
  for (uint64_t i = 0; i < zip->entry_count(); ++i) {
    const std::string& raw = zip->raw_name(i);
    auto components = install::enclosed_components(install::entry_name_text(raw));
    if (!components) continue;
    fs::path destination = staging;
    std::string rel = "games/.staging-game";
    for (const auto& c : *components) {
      destination /= c;
      rel += "/" + c;
    }
    const bool folder = raw.back() == '/' || raw.back() == '\\';
    fuzz::check(after.contains(rel) && (after[rel] == "<dir>") == folder, "each entry stands at its path", rel);
    if (!folder) last_writer[rel] = i;
  }
  for (const auto& [rel, index] : last_writer) {
    if (after[rel] == "<large>") continue;
    fuzz::check(after[rel] == entry_content(*zip, index), "a file holds its entry's content", rel);
  }
  return 0;
}
