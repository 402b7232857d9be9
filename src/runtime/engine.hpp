// The engine runtime: one engine executable per engine version in the data folder, fetched from
// the engine's release downloads and checked against their published SHA-512 sums.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/http.hpp"
#include "download/progress.hpp"
#include "install/download_control.hpp"

namespace forge::runtime {

// Which build of the engine a platform uses.
enum class EnginePlatform { Windows, Linux };

#ifdef _WIN32
inline constexpr EnginePlatform kHostPlatform = EnginePlatform::Windows;
#else
inline constexpr EnginePlatform kHostPlatform = EnginePlatform::Linux;
#endif

// The names of one engine version's release on a platform.
struct EngineNames {
  std::string tag;          // "{v}-stable"
  std::string archive;      // the release asset
  std::string entry;        // the executable inside the asset
  std::string executable;   // file name in runtimes/godot-{v}/
  std::string temporary;    // name the executable is written under before it is moved into place
};

// Windows: Godot_v{v}-stable_win64.exe.zip holding Godot_v{v}-stable_win64.exe, kept as godot.exe.
// Linux: Godot_v{v}-stable_x11.64.zip (3.x) or Godot_v{v}-stable_linux.x86_64.zip (4 and later),
// holding the file of the same name without ".zip", kept as godot.
EngineNames engine_names(std::string_view version, EnginePlatform platform = kHostPlatform);

// data folder / runtimes / godot-{v} / the executable. Touches nothing.
std::filesystem::path runtime_exe_path(const std::filesystem::path& data_dir, std::string_view version);

// The digest that `sums` (the text of SHA512-SUMS.txt) gives for `archive`, in lower case: the
// first line whose text after its first white-space character, trimmed, equals the name exactly
// (an empty name matches no line).
std::optional<std::string> find_digest(std::string_view sums, std::string_view archive);

// What ensure_runtime needs besides the engine version.
struct RuntimeContext {
  std::filesystem::path data_dir;
  const http::Client* client = nullptr;
  std::string base_url;  // engine release downloads, without a trailing "/"
  download::EventSender events;
  const install::DownloadControl* control = nullptr;
};

// Makes sure the executable of `version` exists and gives its path. Present already: at once,
// without a request, an event or a look at the control. Otherwise (one fetch per engine version
// at a time; a second install that needs it waits, and can be paused or cancelled meanwhile):
// the control is read once, the sums file is fetched, the archive downloaded resumably (phase
// "runtime"), checked, and its executable unpacked.
std::expected<std::filesystem::path, std::string> ensure_runtime(const RuntimeContext& context,
                                                                 std::string_view version);

// The blocking check and unpack: SHA-512 of the partial download in 1 MiB reads against
// `expected_digest` (a mismatch deletes the download), then the entry `entry_name` into
// `temporary` (made executable), moved over `executable`, then the download is deleted.
std::expected<void, std::string> verify_and_extract_runtime(const std::filesystem::path& partial,
                                                            std::string_view expected_digest,
                                                            std::string_view entry_name,
                                                            const std::filesystem::path& engine_dir,
                                                            const std::filesystem::path& executable,
                                                            const std::filesystem::path& temporary);

// The hexadecimal SHA-512 of a file, read in pieces of 1 MiB through one buffer.
std::expected<std::string, std::string> sha512_file(const std::filesystem::path& path);

}  // namespace forge::runtime
