// The shop's games: what the catalog source file says about them, their releases, and the tiny
// engine games the shop builds for the ones that can be downloaded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace shop {

inline constexpr const char* kOwner = "tolvara";
inline constexpr const char* kCatalogRepo = "forge-catalog";
inline constexpr const char* kEngineVersion = "3.2.3";
inline constexpr const char* kEngineTag = "3.2.3-stable";
inline constexpr const char* kEngineArchive = "Godot_v3.2.3-stable_x11.64.zip";
inline constexpr const char* kEngineProgram = "Godot_v3.2.3-stable_x11.64";

// One file attached to a release.
struct AssetDef {
  std::string name;
  // A game archive the shop builds (pack plus a small text file), or a text file served as is.
  bool is_game_archive = false;
  std::string text;             // content when not a game archive
  std::string pack_entry;       // path of the pack inside the archive
  std::string readme_entry;     // path of the text file inside the archive
  int64_t padding_mib = 0;      // > 0: a stored data file of this size beside the pack
  // Not empty: the archive is not built but is the first game archive of the game with this id
  // (which comes earlier in the list), served under this asset's own name.
  std::string archive_of;
};

struct GameDef {
  std::string id;
  std::string name;
  std::string description;
  std::optional<std::string> tagline;
  std::vector<std::string> tags;
  std::optional<std::pair<std::string, std::string>> palette;
  std::optional<std::string> status;
  std::optional<std::string> asset_prefix;
  std::optional<std::string> asset_suffix;
  std::optional<std::string> pack;
  // The code-host repository name under kOwner; empty: the game has none.
  std::string repo;
  std::string tag;
  std::string published_at;
  std::string body;
  std::vector<AssetDef> assets;
  // The built game: how long it runs and its two colours.
  int seconds = 6;
  std::string colour_a = "#1e1b4b";
  std::string colour_b = "#fbbf24";
};

// The games of this run, in catalog order: the fixed ones, the big game when asked for, then
// `many_games` generated ones.
std::vector<GameDef> shop_games(int64_t big_game_mib, int64_t many_games = 0);

// Ids that the account service lets users claim: games whose release offers a game archive.
bool claimable(const GameDef& game);

// URL path of a release asset ("/tolvara/<repo>/releases/download/<tag>/<name>").
std::string asset_path(const GameDef& game, const AssetDef& asset);
std::string engine_path(const std::string& file);

// The catalog source file.
nlohmann::json catalog_source(const std::vector<GameDef>& games);
// The latest-release answer; `sizes` holds each asset's byte count in the order of game.assets.
nlohmann::json release_answer(const GameDef& game, const std::string& origin, const std::vector<uint64_t>& sizes);

// Sources of a built game: project file, main scene and its script.
std::string game_project_file(const GameDef& game);
std::string game_scene_file();
std::string game_script_file(const GameDef& game);
// The engine script that packs a folder's three game files into a pack.
std::string packer_script();

}  // namespace shop
