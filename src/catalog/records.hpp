// The catalog's records and their JSON form (the cache file and the answers to the pages).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"

namespace forge::catalog {

// One achievement of a game as the catalog shows it; the defaulted equality compares all three
// texts.
struct Achievement {
  std::string id;
  std::string name;
  std::string description;
  bool operator==(const Achievement&) const = default;
};

// apply_release stores exactly one of these per game, built by build_release_note from the latest
// release.
struct ReleaseNote {
  std::string version;
  // The first ten characters of the release's publication time; empty when the release has none.
  std::string date;
  // The first "# " or "## " heading of the release body; none when the body has no such heading.
  std::optional<std::string> title;
  std::vector<std::string> items;
  bool operator==(const ReleaseNote&) const = default;
};

// What the pages receive for each game. The JSON keys below are these member names, camelCase
// included, so renaming one changes both the cache file and the answers.
struct CatalogGame {
  std::string id;
  std::string name;
  // The source's tagline, else derived from the description up to its first "." or ":".
  std::string tagline;
  std::string description;
  std::string status;  // "available" or "coming-soon"
  std::string version;
  // Size of the chosen release asset; stays 0 when none fits.
  uint64_t sizeBytes = 0;
  std::vector<std::string> tags;
  // Two cover colours, from the source file or picked by default_palette from the id.
  std::array<std::string, 2> palette;
  std::vector<Achievement> achievements;
  std::vector<ReleaseNote> releaseNotes;
  bool operator==(const CatalogGame&) const = default;
};

// A game plus what only the launcher needs: catalog_response copies just `game`, so asset_url and
// pack stay in memory and in the cache file.
struct CatalogEntry {
  CatalogGame game;
  // Set by apply_release, and only from an https asset address.
  std::optional<std::string> asset_url;
  std::optional<std::string> pack;
  bool operator==(const CatalogEntry&) const = default;
};

// Empty `entries` means there is no catalog yet: catalog_from_memory then answers nothing, and
// get_catalog fetches even without refresh.
struct CatalogCache {
  std::optional<std::string> fetched_at;
  std::vector<CatalogEntry> entries;
  bool operator==(const CatalogCache&) const = default;
};

}  // namespace forge::catalog

namespace forge::json {

template <>
struct Record<catalog::Achievement> {
  static constexpr std::string_view name = "Achievement";
  static constexpr auto fields = std::make_tuple(field("id", &catalog::Achievement::id),
                                                 field("name", &catalog::Achievement::name),
                                                 field("description", &catalog::Achievement::description));
};

template <>
struct Record<catalog::ReleaseNote> {
  static constexpr std::string_view name = "ReleaseNote";
  static constexpr auto fields =
      std::make_tuple(field("version", &catalog::ReleaseNote::version), field("date", &catalog::ReleaseNote::date),
                      field("title", &catalog::ReleaseNote::title), field("items", &catalog::ReleaseNote::items));
};

template <>
struct Record<catalog::CatalogGame> {
  using G = catalog::CatalogGame;
  static constexpr std::string_view name = "CatalogGame";
  static constexpr auto fields = std::make_tuple(
      field("id", &G::id), field("name", &G::name), field("tagline", &G::tagline),
      field("description", &G::description), field("status", &G::status), field("version", &G::version),
      field("sizeBytes", &G::sizeBytes), field("tags", &G::tags), field("palette", &G::palette),
      field("achievements", &G::achievements), field("releaseNotes", &G::releaseNotes));
};

template <>
struct Record<catalog::CatalogEntry> {
  static constexpr std::string_view name = "CatalogEntry";
  static constexpr auto fields = std::make_tuple(field("game", &catalog::CatalogEntry::game),
                                                 field("asset_url", &catalog::CatalogEntry::asset_url),
                                                 field("pack", &catalog::CatalogEntry::pack));
};

template <>
struct Record<catalog::CatalogCache> {
  static constexpr std::string_view name = "CatalogCache";
  static constexpr auto fields = std::make_tuple(field("fetched_at", &catalog::CatalogCache::fetched_at),
                                                 field("entries", &catalog::CatalogCache::entries));
};

}  // namespace forge::json
