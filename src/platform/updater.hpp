// The signed self-updater: asks the update endpoint for a newer version, downloads its package
// with a per-chunk callback, verifies the package's minisign signature against the configured
// public key, and hands it to the installer, which ends this process.
//
// The endpoint answers GET with 204 (no update) or 200 and the manifest of update_manifest.hpp.
// The signature's trusted comment names the version it was signed for as a field "version:<v>".
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/minisign.hpp"
#include "platform/semver.hpp"
#include "platform/update_manifest.hpp"

namespace forge::http {
class Client;
}

namespace forge::platform {

// The updater's settings as the application configuration fixes them.
struct UpdaterSettings {
  std::vector<std::string> endpoints;  // exactly one https address
  std::string pubkey;                  // Base64 of a minisign public key file
  bool require_signed_version = true;  // the signature must name the offered version
  std::string install_mode = "passive";
};

struct UpdaterConfig {
  UpdaterSettings settings;
  std::string current_version;  // the running version, a semantic version
  std::string user_agent;
  std::string ca_file;                  // empty: the system store; else only this CA is trusted
  std::string target = "linux-x86_64";  // key under "platforms"
  std::filesystem::path staging_root;   // where the installer's private folder is made; empty: temp
};

// Per received chunk: its length and the package's announced total size.
using UpdateChunkFn = std::function<void(uint64_t length, std::optional<uint64_t> total)>;
// Polled while a request runs (also while no data arrives); true stops it.
using UpdateCancelFn = std::function<bool()>;

class Updater {
 public:
  // Fails on a missing or malformed public key, an endpoint that is not a single https address,
  // an unknown install mode or an invalid running version. No request is made.
  static std::expected<std::shared_ptr<Updater>, std::string> build(UpdaterConfig config);

  // Asks the endpoint: no update (nullopt), an update, or an error.
  std::expected<std::optional<UpdateOffer>, std::string> check(const UpdateCancelFn& cancelled = {}) const;

  // Fetches the package into memory and verifies it when the download has ended. No time limit
  // of its own: a caller stops a stalled download through `cancelled`.
  std::expected<std::string, std::string> download(const UpdateOffer& offer, const UpdateChunkFn& on_chunk,
                                                   const UpdateCancelFn& cancelled = {}) const;

  // Verifies `package` against the offer's signature (key id, global signature, signed version).
  std::expected<void, std::string> verify(const UpdateOffer& offer, std::string_view package) const;

  // Verifies the package again, writes it as an executable into a private new folder, starts it
  // detached with the install mode's argument ("--passive") and ends the process with exit code
  // 0. Returns only with an error; the package is released either way.
  std::expected<void, std::string> install(const UpdateOffer& offer, std::string package) const;

  const UpdaterConfig& config() const { return config_; }

 private:
  Updater(UpdaterConfig config, MinisignPublicKey key, SemVer current, std::shared_ptr<http::Client> client)
      : config_(std::move(config)), key_(key), current_(std::move(current)), client_(std::move(client)) {}

  UpdaterConfig config_;
  MinisignPublicKey key_;
  SemVer current_;
  std::shared_ptr<http::Client> client_;
};

// Starts the installer file detached (own session, standard input from /dev/null, no other
// descriptor passed on) with `args`; no shell. Implemented per platform.
std::expected<void, std::string> start_detached(const std::filesystem::path& program,
                                                const std::vector<std::string>& args);

// Writes `bytes` as an executable file into a new private folder (mode 0700) under `root`
// (empty: the temp folder) and gives the file's path. Implemented per platform.
std::expected<std::filesystem::path, std::string> write_private_executable(const std::filesystem::path& root,
                                                                           std::string_view name,
                                                                           std::string_view bytes);

}  // namespace forge::platform
