// The code host's latest-release answer for a game, and what the catalog takes from it.
#include "catalog/cache_file.hpp"
#include "release_checks.hpp"

using namespace forge;
using catalog::GhRelease;

namespace {

std::string written(const GhRelease& release) { return json::to_pretty(release); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  // The answer follows the strict reading rules of every record (the writer here only serves the
  // round trip: the launcher never writes a release).
  const fuzz::RecordFile<GhRelease> file{fuzz::strict_reader<GhRelease>, written};
  const auto release = fuzz::check_record_file(file, text);
  if (!release) return 0;

  fuzz::check_release_note(*release, catalog::build_release_note(*release));

  // Applied to a catalog entry: the version, one note, and either the first ".zip" asset with an
  // https address (size and address taken) or no download at all.
  catalog::CatalogEntry entry;
  entry.game.id = "game";
  entry.game.status = "available";
  catalog::apply_release(*release, std::nullopt, std::nullopt, entry.game, entry);
  fuzz::check(entry.game.version == release->tag_name, "the version is the tag");
  fuzz::check(entry.game.releaseNotes.size() == 1 && entry.game.releaseNotes[0] == catalog::build_release_note(*release),
              "exactly the release's note");
  const catalog::GhAsset* first_zip = nullptr;
  for (const auto& asset : release->assets) {
    if (asset.name.ends_with(".zip")) {
      first_zip = &asset;
      break;
    }
  }
  if (first_zip && first_zip->browser_download_url.starts_with("https://")) {
    fuzz::check(entry.asset_url == first_zip->browser_download_url && entry.game.sizeBytes == first_zip->size &&
                    entry.game.status == "available",
                "the first fitting asset is the download");
  } else {
    fuzz::check(!entry.asset_url && entry.game.sizeBytes == 0 && entry.game.status == "coming-soon",
                "without a fitting https asset the game is coming soon");
  }

  // Whatever the release held, the entry survives the cache file unchanged.
  catalog::CatalogCache cache;
  cache.entries.push_back(entry);
  const auto dir = fuzz::fresh_dir("cache");
  auto saved = catalog::save_catalog_cache(dir, cache);
  fuzz::check(saved.has_value(), "the entry can be cached", saved ? "" : saved.error());
  fuzz::check(catalog::read_catalog_cache(dir) == cache, "the cached entry reads back the same");
  return 0;
}
