/*
 * Defines the games the shop offers and renders the texts built from them. shop_games lists four
 * fixed games, an optional large one and any number of generated ones. claimable, asset_path and
 * engine_path derive whether a game can be added to a library and where its files are served, and
 * catalog_source and release_answer shape the JSON the shop answers with. The project, scene, game
 * script and packer texts are what build.cpp packs with the engine and hashes to name its cache
 * folders, so any change to them leads to a rebuild.
 */
#include "games.hpp"

#include <array>
#include <cmath>

#include <fmt/core.h>

namespace shop {
namespace {

using nlohmann::json;

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that itself contains from is not
  // replaced again.
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

// GDScript string literal of a text.
std::string gd_string(const std::string& text) {
  // Only double quotes and backslashes are escaped, each with a backslash, e.g. say "hi" becomes
  // "say \"hi\"".
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Marks the asset as a game archive built from this game's own pack; a padding_mib above 0 adds
// the pseudo-random data file of that many MiB.
AssetDef game_archive(std::string name, std::string pack_entry, std::string readme_entry, int64_t padding_mib = 0) {
  AssetDef a;
  a.name = std::move(name);
  a.is_game_archive = true;
  a.pack_entry = std::move(pack_entry);
  a.readme_entry = std::move(readme_entry);
  a.padding_mib = padding_mib;
  return a;
}

// "#rrggbb" of a colour given as hue (degrees), saturation and lightness (0 to 1).
std::string hsl_colour(double hue, double saturation, double lightness) {
  // c is the chroma, h picks one of six 60-degree sectors, x is the middle component and m lifts
  // all three to the lightness. For hue 0, saturation 0.65 and lightness 0.4: c = 0.52, x = 0, m =
  // 0.14, which gives red 168 and green and blue 36, so "#a82424".
  const double c = (1 - std::fabs(2 * lightness - 1)) * saturation;
  const double h = std::fmod(hue, 360.0) / 60.0;
  const double x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1));
  double r = 0, g = 0, b = 0;
  if (h < 1) r = c, g = x;
  else if (h < 2) r = x, g = c;
  else if (h < 3) g = c, b = x;
  else if (h < 4) g = x, b = c;
  else if (h < 5) r = x, b = c;
  else r = c, b = x;
  const double m = lightness - c / 2;
  auto byte = [&](double v) { return static_cast<int>(std::lround((v + m) * 255)); };
  return fmt::format("#{:02x}{:02x}{:02x}", byte(r), byte(g), byte(b));
}

// Game number `n` (from 1) of `count` generated ones: a name of its own, tags, colours, a
// description, release notes, and as its download the archive of sternenfall (the catalog names
// no pack, so the pack inside is found by its extension).
GameDef generated_game(int64_t n, int64_t count) {
  static constexpr std::array<const char*, 20> kFirst{
      "Gläserne", "Stille",     "Ferne",      "Verlorene",  "Goldene", "Dunkle",     "Wilde",
      "Letzte",   "Hohe",       "Leuchtende", "Vergessene", "Rote",    "Kalte",      "Schwebende",
      "Alte",     "Neue",       "Flüsternde", "Brennende",  "Sanfte",  "Versunkene"};
  static constexpr std::array<const char*, 25> kSecond{
      "Brücke", "Insel",  "Stadt",   "Küste",  "Festung", "Wüste",    "Quelle", "Grenze", "Reise",
      "Ebene",  "Höhle",  "Mühle",   "Welle",  "Schmiede", "Sonne",   "Laterne", "Pforte", "Flotte",
      "Wildnis", "Wacht", "Station", "Mine",   "Oase",     "Steppe",  "Bucht"};
  static constexpr std::array<const char*, 12> kTags{"Arcade",    "Rätsel",     "Strategie", "Abenteuer",
                                                     "Atmosphäre", "Kurz",      "Erkundung", "Geschicklichkeit",
                                                     "Aufbau",    "Koop",       "Rennen",    "Musik"};
  static constexpr std::array<const char*, 8> kNotes{
      "Neue Level",          "Schnellerer Start",       "Speicherstände in der Cloud", "Fehler beim Beenden behoben",
      "Bessere Steuerung",   "Neue Musikstücke",        "Weniger Speicherbedarf",      "Mehr Sprachen"};
  // i counts from 0, so n = 1 uses kFirst[0] and kSecond[0].
  const int64_t i = n - 1;
  // Ids are zero-padded to at least three digits, or to the digit count of count, e.g. count 2000
  // gives spiel-0007 for n = 7.
  const int width = std::max<int>(3, static_cast<int>(std::to_string(count).size()));
  GameDef g;
  g.id = fmt::format("spiel-{:0{}}", n, width);
  // 20 first words and 25 second words give 500 names; from i = 500 on a number is appended, e.g.
  // n = 501 becomes Gläserne Brücke 2.
  g.name = fmt::format("{} {}", kFirst[i % 20], kSecond[(i / 20) % 25]);
  if (i >= 500) g.name += fmt::format(" {}", i / 500 + 1);
  // Picks i % 3 + 1 tags spaced 5 apart among the 12, so none repeat, e.g. i = 4 gives Atmosphäre
  // and Koop.
  for (int64_t k = 0; k <= i % 3; ++k) g.tags.emplace_back(kTags[(i + k * 5) % 12]);
  g.description = fmt::format(
      "Ein {}-Spiel für lange Abende. {} führt dich in eine Welt, die jeden Tag ein wenig anders aussieht.",
      g.tags.front(), g.name);
  // Only even n get a tagline.
  if (i % 2 == 1) g.tagline = fmt::format("Nummer {} der Sammlung.", n);
  // Hues a golden angle apart, so that neighbours in the grid differ and no two games look alike.
  const double hue = static_cast<double>(i) * 137.508;
  // The first colour's lightness cycles through 0.40, 0.50 and 0.60; the second colour sits 150
  // degrees further round the wheel and is lighter.
  g.palette = std::pair{hsl_colour(hue, 0.65, 0.40 + 0.1 * static_cast<double>(i % 3)),
                        hsl_colour(hue + 150, 0.85, 0.68)};
  g.repo = g.id;
  // Major runs from 1 to 3, minor from 0 to 9 and patch from 0 to 6, e.g. i = 12 gives 1.2.5.
  const std::string version = fmt::format("{}.{}.{}", 1 + i % 3, i % 10, i % 7);
  g.tag = "v" + version;
  // Counts twelve 28-day months per year (336 = 12 * 28), so every date is valid, e.g. i = 400
  // gives 2025-03-09T10:00:00Z.
  g.published_at = fmt::format("{}-{:02}-{:02}T10:00:00Z", 2024 + i / 336, 1 + (i / 28) % 12, 1 + i % 28);
  g.body = fmt::format("## {} {}\n\n", g.name, version);
  // Picks i % 4 + 1 notes spaced 3 apart among the eight, so none repeat.
  for (int64_t k = 0; k <= i % 4; ++k) g.body += fmt::format("- {}\n", kNotes[(i + k * 3) % 8]);
  AssetDef archive;
  archive.name = fmt::format("{}-{}.zip", g.id, version);
  archive.is_game_archive = true;
  // No archive of its own is built: build_shop_files serves sternenfall's, which shop_games puts
  // ahead of every generated game.
  archive.archive_of = "sternenfall";
  g.assets = {archive};
  return g;
}

}  // namespace

std::vector<GameDef> shop_games(int64_t big_game_mib, int64_t many_games) {
  std::vector<GameDef> games;

  // Pushed first, so its archive is built before any generated game refers to it by id.
  GameDef sternenfall;
  sternenfall.id = "sternenfall";
  sternenfall.name = "Sternenfall";
  sternenfall.description =
      "Fang die fallenden Sterne, bevor sie verglühen. Ein kurzes Geschicklichkeitsspiel für zwischendurch.";
  sternenfall.tags = {"Arcade", "Kurz"};
  sternenfall.repo = "sternenfall";
  sternenfall.tag = "v1.2.0";
  sternenfall.published_at = "2024-11-20T14:05:00Z";
  sternenfall.body =
      "## Sternenfall 1.2.0\r\n\r\nDas Winter-Update.\r\n\r\n- **Neu:** Sternschnuppen in drei Farben\r\n"
      "- Schnellerer Start\r\n- Fehler beim Beenden behoben\r\n";
  sternenfall.assets = {game_archive("sternenfall-1.2.0.zip", "sternenfall.pck", "LIESMICH.txt")};
  sternenfall.seconds = 6;
  sternenfall.colour_a = "#1e1b4b";
  sternenfall.colour_b = "#fbbf24";
  games.push_back(sternenfall);

  GameDef nebelpfad;
  nebelpfad.id = "nebelpfad";
  nebelpfad.name = "Nebelpfad";
  nebelpfad.description =
      "Ein stiller Weg durch dichten Nebel. Folge den Wegmarken und finde heraus, wohin der Pfad führt.";
  nebelpfad.tagline = "Finde den Weg durch den Nebel.";
  nebelpfad.tags = {"Rätsel", "Atmosphäre"};
  nebelpfad.palette = std::pair<std::string, std::string>{"#0f766e", "#a7f3d0"};
  nebelpfad.status = "available";
  nebelpfad.asset_prefix = "nebelpfad-linux";
  nebelpfad.asset_suffix = ".zip";
  nebelpfad.pack = "nebelpfad.pck";
  nebelpfad.repo = "nebelpfad";
  nebelpfad.tag = "v0.9.1";
  nebelpfad.published_at = "2025-01-08T09:30:00Z";
  nebelpfad.body =
      "# Nebelpfad 0.9.1\nKleine Verbesserungen vor der 1.0.\n* Neue Wegmarken\n* Der Nebel weicht dem Spieler aus\n";
  nebelpfad.assets = {game_archive("nebelpfad-linux-0.9.1.zip", "nebelpfad/nebelpfad.pck", "nebelpfad/LIESMICH.txt")};
  nebelpfad.seconds = 15;
  nebelpfad.colour_a = "#134e4a";
  nebelpfad.colour_b = "#ecfeff";
  games.push_back(nebelpfad);

  // Has no repo, so nothing is built or served for it and claimable is false.
  GameDef kristall;
  kristall.id = "kristallhoehle";
  kristall.name = "Kristallhöhle";
  kristall.description = "Erkunde eine Höhle voller singender Kristalle. Erscheint bald.";
  kristall.tags = {"Erkundung"};
  kristall.palette = std::pair<std::string, std::string>{"#7c3aed", "#22d3ee"};
  games.push_back(kristall);

  GameDef funkenflug;
  funkenflug.id = "funkenflug";
  funkenflug.name = "Funkenflug";
  funkenflug.description = "Ein Funke, ein Wind, ein langer Flug: Funkenflug ist noch in Arbeit.";
  funkenflug.tags = {"Arcade", "Vorschau"};
  funkenflug.repo = "funkenflug";
  funkenflug.tag = "v0.1.0";
  funkenflug.published_at = "2025-02-01T12:00:00Z";
  funkenflug.body = "## Erste Vorschau\n- Nur Notizen, noch kein Download\n";
  // A text asset only, served from memory; without a game archive the game is not claimable.
  AssetDef notes;
  notes.name = "funkenflug-0.1.0-notizen.txt";
  notes.text = "Funkenflug 0.1.0: Notizen zur ersten Vorschau. Ein spielbarer Download folgt.\n";
  funkenflug.assets = {notes};
  games.push_back(funkenflug);

  // The big game exists only when a size is asked for, and its archive name carries that size,
  // e.g. 512 gives archiv-2.0.0-512mib.zip.
  if (big_game_mib > 0) {
    GameDef archiv;
    archiv.id = "archiv";
    archiv.name = "Das Archiv";
    archiv.description = "Ein sehr großer Download für Messungen: das Spiel selbst ist klein, die Daten sind es nicht.";
    archiv.tags = {"Test"};
    archiv.repo = "archiv";
    archiv.tag = "v2.0.0";
    archiv.published_at = "2025-03-01T08:00:00Z";
    archiv.body = "## Das Archiv 2.0.0\n- Viele Daten\n";
    archiv.assets = {game_archive(fmt::format("archiv-2.0.0-{}mib.zip", big_game_mib), "archiv.pck", "LIESMICH.txt",
                                  big_game_mib)};
    archiv.seconds = 6;
    archiv.colour_a = "#3f3f46";
    archiv.colour_b = "#f97316";
    games.push_back(archiv);
  }
  for (int64_t n = 1; n <= many_games; ++n) games.push_back(generated_game(n, many_games));
  return games;
}

bool claimable(const GameDef& game) {
  // A game needs a repo, a status that is absent or "available", and at least one game archive
  // asset; kristallhoehle fails the first test and funkenflug the last.
  if (game.repo.empty() || (game.status && *game.status != "available")) return false;
  for (const auto& a : game.assets) {
    if (a.is_game_archive) return true;
  }
  return false;
}

std::string asset_path(const GameDef& game, const AssetDef& asset) {
  // e.g. sternenfall gives /<kOwner>/sternenfall/releases/download/v1.2.0/sternenfall-1.2.0.zip,
  // with kOwner filled in.
  return fmt::format("/{}/{}/releases/download/{}/{}", kOwner, game.repo, game.tag, asset.name);
}

std::string engine_path(const std::string& file) {
  return fmt::format("/godotengine/godot-builds/releases/download/{}/{}", kEngineTag, file);
}

json catalog_source(const std::vector<GameDef>& games) {
  json list = json::array();
  for (const auto& g : games) {
    json j = json::object();
    j["id"] = g.id;
    j["name"] = g.name;
    // Optional fields are written only when set, so the catalog leaves them out instead of writing
    // null.
    if (!g.repo.empty()) j["repo"] = fmt::format("{}/{}", kOwner, g.repo);
    if (g.asset_prefix) j["asset_prefix"] = *g.asset_prefix;
    if (g.asset_suffix) j["asset_suffix"] = *g.asset_suffix;
    if (g.pack) j["pack"] = *g.pack;
    j["description"] = g.description;
    if (g.tagline) j["tagline"] = *g.tagline;
    j["tags"] = g.tags;
    if (g.palette) j["palette"] = json::array({g.palette->first, g.palette->second});
    if (g.status) j["status"] = *g.status;
    list.push_back(std::move(j));
  }
  return json{{"games", std::move(list)}};
}

// Sizes are matched to assets by index, and an asset with no recorded size reports 0; labels and
// download counts are fixed values.
json release_answer(const GameDef& game, const std::string& origin, const std::vector<uint64_t>& sizes) {
  json assets = json::array();
  for (size_t i = 0; i < game.assets.size(); ++i) {
    const auto& a = game.assets[i];
    assets.push_back(json{
        {"name", a.name},
        {"label", nullptr},
        {"content_type", a.is_game_archive ? "application/zip" : "text/plain"},
        {"state", "uploaded"},
        {"size", i < sizes.size() ? sizes[i] : 0},
        {"download_count", 0},
        {"created_at", game.published_at},
        {"browser_download_url", origin + asset_path(game, a)},
    });
  }
  return json{
      {"html_url", fmt::format("{}/{}/{}/releases/tag/{}", origin, kOwner, game.repo, game.tag)},
      {"tag_name", game.tag},
      {"name", fmt::format("{} {}", game.name, game.tag)},
      {"draft", false},
      {"prerelease", false},
      {"created_at", game.published_at},
      {"published_at", game.published_at},
      {"body", game.body},
      {"assets", std::move(assets)},
  };
}

std::string game_project_file(const GameDef& game) {
  // Only the name is filled in, as a quoted string; the window size and the GLES2 driver are
  // fixed.
  std::string text = R"(; Engine configuration file.
config_version=4

[application]

config/name=@NAME@
run/main_scene="res://main.tscn"

[display]

window/size/width=640
window/size/height=360

[rendering]

quality/driver/driver_name="GLES2"
)";
  replace_all(text, "@NAME@", gd_string(game.name));
  return text;
}

std::string game_scene_file() {
  return R"([gd_scene load_steps=2 format=2]

[ext_resource path="res://main.gd" type="Script" id=1]

[node name="Main" type="Node2D"]
script = ExtResource( 1 )
)";
}

// Each placeholder gets its value: name, id and colours as quoted strings, and seconds as digits
// to which the template appends .0 so it is a float, e.g. 6 becomes 6.0.
std::string game_script_file(const GameDef& game) {
  std::string text = R"(extends Node2D

# A tiny game: a light circles the window until the time is up (or the window is closed).

const TITLE = @TITLE@
const GAME_ID = @ID@
const SECONDS = @SECONDS@.0

var left = SECONDS
var t = 0.0
var label

func _ready():
	VisualServer.set_default_clear_color(Color(@COLOUR_A@))
	OS.set_window_title(TITLE)
	label = Label.new()
	label.rect_position = Vector2(24, 24)
	add_child(label)
	print("%s: started" % GAME_ID)

func _process(delta):
	t += delta
	left -= delta
	label.text = "%s\nEndet in %d s" % [TITLE, int(ceil(max(left, 0.0)))]
	update()
	if left <= 0.0:
		set_process(false)
		print("%s: finished" % GAME_ID)
		get_tree().quit(0)

func _draw():
	var size = get_viewport_rect().size
	var radius = min(size.x, size.y) * 0.25
	var centre = size / 2 + Vector2(cos(t * 2.0), sin(t * 2.0)) * radius
	draw_circle(centre, 24.0, Color(@COLOUR_B@))
)";
  replace_all(text, "@TITLE@", gd_string(game.name));
  replace_all(text, "@ID@", gd_string(game.id));
  replace_all(text, "@SECONDS@", std::to_string(game.seconds));
  replace_all(text, "@COLOUR_A@", gd_string(game.colour_a));
  replace_all(text, "@COLOUR_B@", gd_string(game.colour_b));
  return text;
}

// Run by the engine with -s, it exits with 2 when an argument is missing, with 3 to 5 when
// starting, adding a file or flushing the pack fails, and with 0 on success.
std::string packer_script() {
  return R"(extends SceneTree

# Packs project.godot, main.tscn and main.gd of the folder --src=DIR into the pack --out=FILE.

func _init():
	var out = ""
	var src = ""
	for a in OS.get_cmdline_args():
		if a.begins_with("--out="):
			out = a.substr(6, a.length() - 6)
		elif a.begins_with("--src="):
			src = a.substr(6, a.length() - 6)
	if out == "" or src == "":
		print("packer: --out and --src are required")
		quit(2)
		return
	var packer = PCKPacker.new()
	var err = packer.pck_start(out)
	if err != OK:
		print("packer: pck_start failed: %d" % err)
		quit(3)
		return
	for f in ["project.godot", "main.tscn", "main.gd"]:
		err = packer.add_file("res://" + f, src + "/" + f)
		if err != OK:
			print("packer: add_file %s failed: %d" % [f, err])
			quit(4)
			return
	err = packer.flush(false)
	if err != OK:
		print("packer: flush failed: %d" % err)
		quit(5)
		return
	quit(0)
)";
}

}  // namespace shop
