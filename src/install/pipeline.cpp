/*
 * Turns one catalog entry into an installed game in a fixed order. The archive is downloaded with
 * resume support, unpacked in a blocking task into the staging folder, and its pack header is read
 * to learn the engine version. That engine is then ensured, and the staging folder is swapped into
 * games/<id>. One DownloadControl is shared by every stage; for the unpack and the swap,
 * cancel_requested wraps it as a StopCheck. Progress events go to the host under the game id.
 */
#include "install/pipeline.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <system_error>

#include <fmt/core.h>

#include "common/errors.hpp"
#include "common/files.hpp"
#include "common/time.hpp"
#include "download/partial_file.hpp"
#include "download/progress.hpp"
#include "download/resumable.hpp"
#include "install/extract.hpp"
#include "install/game_folder.hpp"
#include "install/installs_file.hpp"
#include "platform/file.hpp"
#include "platform/task.hpp"
#include "runtime/engine.hpp"
#include "state/app_state.hpp"

namespace forge::install {

namespace fs = std::filesystem;

namespace {

// Four magic bytes, then four 32-bit fields at offsets 4, 8, 12 and 16.
constexpr size_t kHeaderSize = 20;

// Assembles four bytes starting at `at`, least significant first. The unsigned char cast keeps
// bytes of 0x80 and above from sign-extending. Example: bytes 04 00 00 00 give 4.
uint32_t le32(const std::array<char, kHeaderSize>& b, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

}  // namespace

std::string runtime_text(const PackHeader& header) {
  // Example: 4.2.0 gives "4.2", and 3.5.1 gives "3.5.1".
  if (header.patch == 0) return fmt::format("{}.{}", header.major, header.minor);
  return fmt::format("{}.{}.{}", header.major, header.minor, header.patch);
}

std::expected<std::string, std::string> read_pack_header(const fs::path& pack) {
  std::array<char, kHeaderSize> bytes{};
  {
    auto file = platform::File::open(pack, platform::File::Mode::Read);
    if (!file) return std::unexpected(app_error_from_io(file.error()));
    auto n = file->read_full(bytes);
    if (!n) return std::unexpected(app_error_from_io(n.error()));
    if (*n < kHeaderSize) return std::unexpected(file_error("die Spieldatei ist kürzer als 20 Bytes"));
  }
  if (std::string_view(bytes.data(), 4) != "GDPC") return std::unexpected(std::string("Die Spieldatei ist kein Godot-Paket."));
  const PackHeader header{le32(bytes, 4), le32(bytes, 8), le32(bytes, 12), le32(bytes, 16)};
  if (header.major < 3 || header.major > 9)
    return std::unexpected(std::string("Unbekannte Godot-Version im Spielpaket."));
  return runtime_text(header);
}

fs::path staging_path(const fs::path& data_dir, std::string_view game_id) {
  return data_dir / "games" / fmt::format(".staging-{}", game_id);
}

std::expected<Installation, std::string> run_install(const InstallEnv& env, AppState& state,
                                                     const DownloadControl& control, std::string_view game_id,
                                                     const std::string& url, const std::string& version,
                                                     const std::optional<std::string>& pack) {
  const fs::path games = state.data_dir / "games";
  // Both folders must exist before the download writes the archive and the unpack writes the
  // staging folder.
  if (auto made = files::create_dirs(state.data_dir / "downloads"); !made) return std::unexpected(made.error());
  if (auto made = files::create_dirs(games); !made) return std::unexpected(made.error());
  const fs::path archive = download::partial_download_path(state.data_dir, game_id, version);
  const download::EventSender events{env.host, std::string(game_id)};

  if (auto got = download::download_resumable(*env.client, url, archive, "game", control, events); !got)
    return std::unexpected(got.error());

  download::emit_install_progress(events, "unpack", 0, 1, 0);
  const fs::path staging = staging_path(state.data_dir, game_id);
  const platform::StopCheck cancelled = [&control] { return cancel_requested(control); };
  // The outer failure belongs to the blocking task and the inner one to the extractor. The value
  // is the pack's file name, which is joined to the staging path below.
  auto extracted = platform::run_blocking([&] { return extract_game_archive(archive, staging, pack, cancelled); });
  if (!extracted) return std::unexpected(extracted.error());
  if (!*extracted) return std::unexpected(extracted->error());
  const std::string pack_file = **extracted;

  auto runtime = read_pack_header(staging / fs::path(pack_file));
  if (!runtime) return std::unexpected(runtime.error());

  const runtime::RuntimeContext engine{state.data_dir, env.client, env.engine_base_url, events, &control};
  // This step has to follow the header read, because the runtime text names the engine that is
  // ensured.
  if (auto ensured = runtime::ensure_runtime(engine, *runtime); !ensured) return std::unexpected(ensured.error());

  const fs::path game_dir = games / std::string(game_id);
  // Example: id foo gives games/.old-foo beside games/foo, so both swap renames stay within the
  // games folder.
  const fs::path old_copy = games / fmt::format(".old-{}", game_id);
  auto swapped = platform::run_blocking([&]() -> std::expected<void, std::string> {
    // The last look at the control: a cancel that comes after it no longer stops the install.
    if (auto stop = cancelled()) return std::unexpected(*stop);
    // The running game's files are not protected by the system here: ask right before the swap.
    if (auto idle = ensure_not_running(state, game_id, "Beende zuerst das Spiel, dann kann es aktualisiert werden.");
        !idle)
      return idle;
    return swap_game_dir(old_copy, game_dir, staging);
  });
  if (!swapped) return std::unexpected(swapped.error());
  if (!*swapped) return std::unexpected(swapped->error());

  (void)platform::run_blocking([&] {
    std::error_code ec;
    fs::remove(archive, ec);  // a failure leaves the archive for the next install to overwrite
  });

  // The record is built only after the swap, so it names files that are already in place.
  // installedAt is the current UTC time as text.
  Installation record{std::string(game_id), version, now_utc_text(), pack_file, *runtime};
  {
    std::lock_guard lock(state.installs.mutex);
    auto& list = state.installs.value;
    // Any earlier record of this game is replaced, so an update leaves one record per id.
    list.erase(std::remove_if(list.begin(), list.end(), [&](const Installation& r) { return r.gameId == game_id; }),
               list.end());
    list.push_back(record);
  }
  // A failed save returns an error even though the swap is done and the state list already holds
  // the new record.
  if (auto saved = save_installs(state); !saved) return std::unexpected(saved.error());

  // "done" is sent only after the save has succeeded.
  download::emit_install_progress(events, "done", 1, 1, 0);
  return record;
}

}  // namespace forge::install
