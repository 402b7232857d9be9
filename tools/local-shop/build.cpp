/*
 * Turns the shop's sources into served files: the engine runner zipped with a SHA-512 sums file,
 * one pack and zip per downloadable game, and an optional signed update script. build_shop_files
 * drives it and holds an exclusive lock on the cache folder while build_engine_archive and
 * build_game_archive run. Each of these names its cache folder after its inputs and returns an
 * archive that is already there without rebuilding it. A game pack comes from running the headless
 * engine on a generated packer script; its header is checked, and then write_zip zips it, writing
 * to a .part file that is renamed into place. Everything ends up as ServedFile entries keyed by
 * URL path.
 */
#include "build.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <system_error>

#include <fmt/core.h>

#include "proc.hpp"
#include "util.hpp"

namespace shop {
namespace fs = std::filesystem;

namespace {

// FNV-1a, to name cache folders after the sources they were built from.
uint64_t fnv1a(std::string_view text, uint64_t h = 1469598103934665603ULL) {
  // Each byte is XORed in and the hash is then multiplied, so any change to a source text gives a
  // different 64-bit value, which build_game_archive prints as 16 hex digits.
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

// Walks PATH left to right and returns the first executable match; without PATH it searches
// /usr/bin and /bin. The last segment is still tried before the loop stops, because find returns
// npos there.
std::optional<fs::path> find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/bin:/bin";
  while (true) {
    const auto colon = rest.find(':');
    const fs::path candidate = fs::path(std::string(rest.substr(0, colon))) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

// Returns a size only for an existing regular file, so a folder or a missing path counts as
// absent; callers use it both as an existence test and to fill ServedFile::size.
std::optional<uint64_t> size_of(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return std::nullopt;
  const auto n = fs::file_size(p, ec);
  if (ec) return std::nullopt;
  return n;
}

std::expected<void, std::string> make_dirs(const fs::path& p) {
  std::error_code ec;
  fs::create_directories(p, ec);
  if (ec) return std::unexpected(fmt::format("cannot create {}: {}", p.string(), ec.message()));
  return {};
}

// An exclusive lock on a file of the cache folder, so two shops never build into it at once.
class CacheLock {
 public:
  // flock blocks until another holder closes its descriptor, and O_CLOEXEC keeps the descriptor
  // out of the engine and other programs run while the lock is held. If open fails, ok() reports
  // it and nothing is locked.
  explicit CacheLock(const fs::path& file) : fd_(open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  // Closing the descriptor releases the lock.
  ~CacheLock() {
    if (fd_ >= 0) close(fd_);
  }
  CacheLock(const CacheLock&) = delete;
  CacheLock& operator=(const CacheLock&) = delete;
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Pseudo-random bytes for the big archive's data file (incompressible and the same every time).
struct PaddingSource {
  uint64_t total = 0;
  uint64_t done = 0;
  // Fixed seed, restored on every open, so each read pass yields the same bytes.
  uint64_t state = 0x9e3779b97f4a7c15ULL;
  zip_error_t error{};

  // libzip drives this with commands. STAT gives it the total size up front, READ fills up to len
  // bytes and returns 0 once done reaches total, and FREE deletes the object, so libzip owns it
  // once zip_source_function succeeds.
  static zip_int64_t callback(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* self = static_cast<PaddingSource*>(user);
    switch (cmd) {
      case ZIP_SOURCE_OPEN:
        self->done = 0;
        self->state = 0x9e3779b97f4a7c15ULL;
        return 0;
      case ZIP_SOURCE_READ: {
        const uint64_t n = std::min<uint64_t>(len, self->total - self->done);
        auto* out = static_cast<unsigned char*>(data);
        // Each step is a xorshift of the 64-bit state, whose 8 bytes are copied as they lie in
        // memory; the last chunk is cut short when n is not a multiple of 8, e.g. n = 20 writes 8,
        // 8, then 4 bytes.
        for (uint64_t i = 0; i < n; i += 8) {
          self->state ^= self->state << 13;
          self->state ^= self->state >> 7;
          self->state ^= self->state << 17;
          const uint64_t chunk = std::min<uint64_t>(8, n - i);
          std::memcpy(out + i, &self->state, chunk);
        }
        self->done += n;
        return static_cast<zip_int64_t>(n);
      }
      case ZIP_SOURCE_CLOSE:
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = self->total;
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(*st);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&self->error, data, len);
      case ZIP_SOURCE_FREE:
        delete self;
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        // Only these commands are offered, so no seeking or writing is supported; any other
        // command lands in default and fails with ZIP_ER_OPNOTSUPP.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
      default:
        zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }
};

void say(const std::string& line) { std::cout << "local-shop: " << line << std::endl; }

// Runs the engine headless with a script, in a scratch folder of its own (it writes logs and
// user data next to itself).
std::expected<void, std::string> run_engine_script(const fs::path& work, const std::vector<std::string>& args) {
  auto engine = find_program("godot3-server");
  if (!engine) return std::unexpected("godot3-server not found (install the Debian package godot3-server)");
  if (auto r = make_dirs(work / "home"); !r) return r;
  Command c;
  // timeout sends SIGKILL after 120 seconds, and the 130-second limit set below leaves it room to
  // kill a hung engine first.
  c.argv = {"timeout", "-s", "KILL", "120", engine->string()};
  c.argv.insert(c.argv.end(), args.begin(), args.end());
  c.cwd = work;
  // HOME and the XDG folders all point inside work/home, so whatever the engine writes stays in
  // the scratch folder that build_pack removes afterwards.
  c.env = {{"HOME", (work / "home").string()},
           {"XDG_DATA_HOME", (work / "home/.local/share").string()},
           {"XDG_CONFIG_HOME", (work / "home/.config").string()},
           {"XDG_CACHE_HOME", (work / "home/.cache").string()},
           {"LANG", "en_US.UTF-8"}};
  c.timeout = std::chrono::seconds(130);
  auto r = run_command(c);
  if (!r) return std::unexpected(r.error());
  return {};
}

std::expected<void, std::string> check_pack(const fs::path& pack) {
  std::ifstream in(pack, std::ios::binary);
  char head[20] = {};
  // The header is 20 bytes: the four-byte magic followed by four 32-bit words, read in host byte
  // order.
  if (!in.read(head, sizeof head)) return std::unexpected(fmt::format("{} is shorter than a pack header", pack.string()));
  uint32_t v[4];
  std::memcpy(v, head + 4, sizeof v);
  // Only the second to fourth words are checked, against 3, 2 and 3 as the error message names;
  // the first word after the magic is not looked at.
  if (std::memcmp(head, "GDPC", 4) != 0 || v[1] != 3 || v[2] != 2 || v[3] != 3)
    return std::unexpected(fmt::format("{} is not an engine 3.2.3 pack", pack.string()));
  return {};
}

std::expected<fs::path, std::string> build_pack(const GameDef& game, const fs::path& folder) {
  // A pack already in the folder is reused; the folder is named after the source hash, so that
  // pack was built from the same texts.
  const fs::path pack = folder / (game.id + ".pck");
  if (size_of(pack)) return pack;
  const fs::path work = folder / "work";
  std::error_code ec;
  // Clears anything an interrupted earlier run left in the scratch folder before fresh sources are
  // written.
  fs::remove_all(work, ec);
  const fs::path src = work / "src";
  if (auto r = make_dirs(src); !r) return std::unexpected(r.error());
  // The packer script goes to work/packer.gd, beside src rather than inside it; the packer only
  // packs the three named files from src.
  for (const auto& [name, text] : {std::pair<std::string, std::string>{"project.godot", game_project_file(game)},
                                   {"main.tscn", game_scene_file()},
                                   {"main.gd", game_script_file(game)},
                                   {"../packer.gd", packer_script()}}) {
    if (auto w = write_file_atomic(src / name, text); !w) return std::unexpected(w.error());
  }
  const fs::path out = work / (game.id + ".pck");
  say(fmt::format("packing {} with the engine", game.id));
  if (auto r = run_engine_script(work, {"-s", (work / "packer.gd").string(), "--out=" + out.string(),
                                        "--src=" + src.string()});
      !r)
    return std::unexpected(fmt::format("packing {} failed: {}", game.id, r.error()));
  // The pack is checked, and moved to its cached name, only after the engine has finished, so a
  // failed run never leaves a file that the size_of test above would reuse.
  if (auto r = check_pack(out); !r) return std::unexpected(r.error());
  fs::rename(out, pack, ec);
  if (ec) return std::unexpected(fmt::format("cannot move {} into place: {}", pack.string(), ec.message()));
  // Once the pack is in place, the scratch folder is removed together with the engine's home; a
  // failure to remove it is ignored.
  fs::remove_all(work, ec);
  return pack;
}

std::string readme_text(const GameDef& game) {
  return fmt::format(
      "{} ({})\n\nStarte das Spiel über den Tolvara Forge Launcher. Es läuft {} Sekunden und beendet sich dann\n"
      "von selbst; du kannst das Fenster auch vorher schließen.\n",
      game.name, game.tag, game.seconds);
}

std::expected<fs::path, std::string> build_game_archive(const GameDef& game, const AssetDef& asset,
                                                        const fs::path& cache) {
  // All four generated texts feed the hash, so editing the project, scene, script or packer
  // template builds into a new folder, e.g. games/sternenfall/v1.2.0- followed by 16 hex digits.
  const std::string sources = game_project_file(game) + game_scene_file() + game_script_file(game) + packer_script();
  const fs::path folder = cache / "games" / game.id / fmt::format("{}-{:016x}", game.tag, fnv1a(sources));
  const fs::path archive = folder / asset.name;
  if (size_of(archive)) return archive;
  if (auto r = make_dirs(folder); !r) return std::unexpected(r.error());
  auto pack = build_pack(game, folder);
  if (!pack) return std::unexpected(pack.error());
  std::vector<ZipEntry> entries;
  // The pack is deflated from disk under the asset's entry name, and the readme is taken from
  // memory.
  entries.push_back(ZipEntry{asset.pack_entry, *pack, {}, 0, true, 0644});
  entries.push_back(ZipEntry{asset.readme_entry, std::nullopt, readme_text(game), 0, true, 0644});
  if (asset.padding_mib > 0) {
    say(fmt::format("writing the {} MiB archive of {}", asset.padding_mib, game.id));
    // padding_mib is shifted into bytes, e.g. 3 << 20 = 3145728, and stored without deflate
    // because the pseudo-random bytes do not compress.
    entries.push_back(ZipEntry{"daten/archiv.bin", std::nullopt, {}, uint64_t(asset.padding_mib) << 20, false, 0644});
  }
  if (auto r = write_zip(archive, entries); !r) return std::unexpected(r.error());
  return archive;
}

std::expected<fs::path, std::string> build_engine_archive(const fs::path& cache) {
  auto runner = find_program("godot3-runner");
  if (!runner) return std::unexpected("godot3-runner not found (install the Debian package godot3-runner)");
  struct stat st {};
  if (stat(runner->c_str(), &st) != 0) return std::unexpected(fmt::format("cannot read {}", runner->string()));
  // Named after the engine binary's size and time, so an upgraded package is zipped afresh.
  const fs::path folder =
      cache / "engine" / fmt::format("{}-{}-{}", kEngineTag, static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_mtime));
  const fs::path archive = folder / kEngineArchive;
  if (size_of(archive)) return archive;
  if (auto r = make_dirs(folder); !r) return std::unexpected(r.error());
  say(fmt::format("zipping {} as {}", runner->string(), kEngineArchive));
  // Mode 0755 keeps the runner executable once it is unpacked.
  if (auto r = write_zip(archive, {ZipEntry{kEngineProgram, *runner, {}, 0, true, 0755}}); !r)
    return std::unexpected(r.error());
  return archive;
}

// Wraps the text in single quotes and turns each quote inside it into '\'' (close, escaped quote,
// reopen), e.g. it's becomes 'it'\''s'.
std::string sh_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

std::expected<std::string, std::string> minisign_sign(const Keys& keys, const fs::path& file,
                                                      const std::string& version) {
  // Any earlier signature is removed first, so the file read back after a successful run is the
  // one this call wrote.
  const fs::path sig = fs::path(file.string() + ".minisig");
  std::error_code ec;
  fs::remove(sig, ec);
  Command c;
  // -t puts version:<v> into the signature's trusted comment; the whole .minisig text is what gets
  // returned.
  c.argv = {"minisign", "-S", "-s", keys.update_key.string(), "-m", file.string(), "-x", sig.string(),
            "-t", "version:" + version};
  c.timeout = std::chrono::seconds(30);
  if (auto r = run_command(c); !r) return std::unexpected(fmt::format("signing the update failed: {}", r.error()));
  return read_file(sig);
}

std::expected<UpdateOffer, std::string> build_update(const Options& o, const Keys& keys, ShopFiles& files) {
  // Only called when update_version is set; the version names the package and appears in the
  // script's header.
  const std::string& v = *o.update_version;
  const fs::path folder = o.data_dir / "update";
  if (auto r = make_dirs(folder); !r) return std::unexpected(r.error());
  const std::string name = fmt::format("tolvara-forge-{}-linux-x86_64.sh", v);
  const std::string script = fmt::format(
      "#!/bin/sh\n"
      "# Tolvara Forge {} for Linux x86-64: the local shop's stand-in installer.\n"
      "# It installs nothing; it writes its arguments, one per line, to the file below.\n"
      "printf '%s\\n' \"$@\" > {}\n",
      v, sh_quote(o.update_record->string()));
  const fs::path package = folder / name;
  if (auto w = write_file_atomic(package, script); !w) return std::unexpected(w.error());
  std::error_code ec;
  fs::permissions(package, fs::perms(0755), ec);
  fs::path signed_file = package;
  // With update_tampered, the signature is made over a second file that differs by one line, while
  // the original script is still what gets served, so the signature and the served bytes disagree.
  if (o.update_tampered) {
    signed_file = folder / (name + ".other");
    if (auto w = write_file_atomic(signed_file, script + "# other bytes than the package served\n"); !w)
      return std::unexpected(w.error());
  }
  auto sig = minisign_sign(keys, signed_file, v);
  if (!sig) return std::unexpected(sig.error());

  ServedFile f;
  // The package is served from memory, not from the file on disk, and waits delay_seconds before
  // its first byte.
  f.memory = script;
  f.size = script.size();
  f.content_type = "application/octet-stream";
  f.delay_seconds = o.update_delay;
  const std::string path = "/launcher/" + name;
  files.files[path] = f;
  // The offer carries the Base64 of the whole signature file and the current time as its
  // publication date.
  return UpdateOffer{v, path, base64(*sig), utc_time(unix_now())};
}

}  // namespace

std::expected<void, std::string> write_zip(const fs::path& out, const std::vector<ZipEntry>& entries) {
  // Builds the archive under a .part name and renames it over out only after zip_close succeeds,
  // so a failure leaves out as it was.
  const fs::path part = fs::path(out.string() + ".part");
  std::error_code ec;
  fs::remove(part, ec);
  int err = 0;
  zip_t* za = zip_open(part.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, err);
    std::string msg = fmt::format("cannot create {}: {}", part.string(), zip_error_strerror(&ze));
    zip_error_fini(&ze);
    return std::unexpected(msg);
  }
  // Each failure after opening discards the archive and removes the .part file; zip_strerror is
  // read before zip_discard frees za.
  auto fail = [&](const std::string& what) -> std::expected<void, std::string> {
    std::string msg = fmt::format("{} ({}): {}", what, out.string(), zip_strerror(za));
    zip_discard(za);
    fs::remove(part, ec);
    return std::unexpected(msg);
  };
  for (const auto& e : entries) {
    zip_source_t* src = nullptr;
    if (e.file) {
      // Offset 0 and length -1 take the whole file; libzip reads it when zip_close writes the
      // archive.
      src = zip_source_file(za, e.file->c_str(), 0, -1);
    } else if (e.padding_bytes > 0) {
      auto* padding = new PaddingSource;
      padding->total = e.padding_bytes;
      zip_error_init(&padding->error);
      src = zip_source_function(za, &PaddingSource::callback, padding);
      // Until zip_source_function succeeds, the PaddingSource is still owned here.
      if (!src) delete padding;
    } else {
      // With freep 0, libzip keeps pointing at e.text, so the entries must stay alive until
      // zip_close; they are held by reference for the whole function.
      src = zip_source_buffer(za, e.text.data(), e.text.size(), 0);
    }
    if (!src) return fail(fmt::format("cannot read the content of {}", e.name));
    // ZIP_FL_OVERWRITE makes a repeated name replace the earlier entry instead of failing.
    const zip_int64_t index = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
      // A source that zip_file_add refused still belongs to the caller, so it is freed here.
      zip_source_free(src);
      return fail(fmt::format("cannot add {}", e.name));
    }
    const auto idx = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(za, idx, e.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) != 0 ||
        zip_file_set_external_attributes(za, idx, 0, ZIP_OPSYS_UNIX, (0100000u | e.mode) << 16) != 0)
      return fail(fmt::format("cannot set up {}", e.name));
  }
  if (zip_close(za) != 0) return fail("cannot write the archive");
  fs::rename(part, out, ec);
  if (ec) return std::unexpected(fmt::format("cannot move {} into place: {}", out.string(), ec.message()));
  return {};
}

std::expected<ShopFiles, std::string> build_shop_files(const Options& o, const std::vector<GameDef>& games,
                                                       const Keys& keys) {
  ShopFiles files;
  // The cache folder has to exist before the lock file can be created inside it.
  if (auto r = make_dirs(o.cache_dir); !r) return std::unexpected(r.error());
  {
    // The lock covers only the engine and game archives; the update goes to the data folder and is
    // built after the lock is released.
    CacheLock lock(o.cache_dir / ".build-lock");
    if (!lock.ok()) return std::unexpected(fmt::format("cannot lock the cache folder {}", o.cache_dir.string()));

    auto engine = build_engine_archive(o.cache_dir);
    if (!engine) return std::unexpected(engine.error());
    auto digest = sha512_file(*engine);
    if (!digest) return std::unexpected(digest.error());
    // Two spaces separate the digest from the name, the layout sha512sum prints.
    files.engine_sums = fmt::format("{}  {}\n", *digest, kEngineArchive);
    ServedFile archive;
    archive.disk = *engine;
    // size_of cannot be empty here, because build_engine_archive returned a path that it just
    // wrote or found as a regular file.
    archive.size = *size_of(*engine);
    archive.content_type = "application/zip";
    archive.throttled = true;
    archive.code_host = true;
    files.files[engine_path(kEngineArchive)] = archive;
    ServedFile sums;
    sums.memory = files.engine_sums;
    sums.size = sums.memory.size();
    sums.content_type = "text/plain; charset=utf-8";
    sums.code_host = true;
    files.files[engine_path("SHA512-SUMS.txt")] = sums;

    // Maps a game id to its first built archive, so a later game whose asset names archive_of can
    // serve the same file; the referenced game must come earlier in games, as sternenfall comes
    // before the generated games.
    std::map<std::string, fs::path> first_archive;  // by game id
    for (const auto& game : games) {
      // Games without a repo have no release and serve nothing.
      if (game.repo.empty()) continue;
      auto& sizes = files.asset_sizes[game.id];
      for (const auto& asset : game.assets) {
        ServedFile f;
        f.throttled = true;
        f.code_host = true;
        if (asset.is_game_archive) {
          std::expected<fs::path, std::string> built;
          if (asset.archive_of.empty()) {
            built = build_game_archive(game, asset, o.cache_dir);
          } else if (const auto it = first_archive.find(asset.archive_of); it != first_archive.end()) {
            built = it->second;
          } else {
            built = std::unexpected(fmt::format("{} serves the archive of {}, which has none", game.id, asset.archive_of));
          }
          if (!built) return std::unexpected(built.error());
          // emplace keeps the first entry, so only a game's first archive is recorded; a game
          // served from another game's archive is recorded under its own id as well.
          first_archive.emplace(game.id, *built);
          f.disk = *built;
          f.size = *size_of(*built);
          f.content_type = "application/zip";
        } else {
          f.memory = asset.text;
          f.size = asset.text.size();
          f.content_type = "text/plain; charset=utf-8";
        }
        // Sizes are pushed in asset order, which release_answer reads back by index.
        sizes.push_back(f.size);
        files.files[asset_path(game, asset)] = std::move(f);
      }
    }
  }
  if (o.update_version) {
    auto update = build_update(o, keys, files);
    if (!update) return std::unexpected(update.error());
    files.update = *update;
  }
  return files;
}

}  // namespace shop
