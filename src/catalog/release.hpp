// The code host's latest-release lookup of a game's repository, and what the catalog takes from
// the answer: the version, one release note, and the download archive.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/records.hpp"
#include "common/http.hpp"
#include "common/json.hpp"

namespace forge::catalog {

struct GhAsset {
  std::string name;
  uint64_t size = 0;
  std::string browser_download_url;
  bool operator==(const GhAsset&) const = default;
};

struct GhRelease {
  std::string tag_name;
  std::optional<std::string> body;
  std::optional<std::string> published_at;
  std::vector<GhAsset> assets;
  bool operator==(const GhRelease&) const = default;
};

// A repository name the lookup may put into its request path: exactly "owner/name", both parts
// non-empty, made of ASCII letters, digits, ".", "_" and "-", and neither part "." or "..".
bool is_repo_name(std::string_view repo);

// GET {api_origin}/repos/{repo}/releases/latest with "Accept: application/vnd.github+json".
// `game_name` words the failure for an answer status from 400 to 599: "Release von {} nicht
// gefunden: {}". A connect failure or time-out gives the no-connection text, every other failure
// (also a repository text that is not a repository name, or a body that is not a release)
// "Netzwerkfehler: {}". Blocks the calling thread.
std::expected<GhRelease, std::string> fetch_latest_release(const http::Client& client, std::string_view api_origin,
                                                           std::string_view repo, std::string_view game_name);

// Fills the game and entry from the release: version, one release note and, when an asset fits,
// the size and download address; without a fitting asset the game becomes "coming-soon".
// A missing prefix is the empty text, a missing suffix ".zip".
void apply_release(const GhRelease& release, const std::optional<std::string>& asset_prefix,
                   const std::optional<std::string>& asset_suffix, CatalogGame& game, CatalogEntry& entry);

// The first asset whose name begins with `prefix` and ends with `suffix` (exact, case-sensitive)
// when its address is https; none when that first fitting asset is not https, or none fits.
std::optional<GhAsset> choose_release_asset(const std::vector<GhAsset>& assets, std::string_view prefix,
                                            std::string_view suffix);

// The release's note: version = tag, date = first ten characters of the publication time, the
// first heading ("# " or "## ") as title, every "- " or "* " line as an item.
ReleaseNote build_release_note(const GhRelease& release);

// The text without any "**" (taken from the left, never overlapping), trimmed of white space.
std::string strip_bold_markers(std::string_view text);

}  // namespace forge::catalog

namespace forge::json {

template <>
struct Record<catalog::GhAsset> {
  static constexpr std::string_view name = "GhAsset";
  static constexpr auto fields =
      std::make_tuple(field("name", &catalog::GhAsset::name), field("size", &catalog::GhAsset::size),
                      field("browser_download_url", &catalog::GhAsset::browser_download_url));
};

template <>
struct Record<catalog::GhRelease> {
  static constexpr std::string_view name = "GhRelease";
  static constexpr auto fields = std::make_tuple(
      field("tag_name", &catalog::GhRelease::tag_name), field("body", &catalog::GhRelease::body),
      field("published_at", &catalog::GhRelease::published_at), field("assets", &catalog::GhRelease::assets));
};

}  // namespace forge::json
