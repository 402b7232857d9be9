// The three calls of the self-update flow into the signed self-updater: check, download with a
// per-chunk callback, install. The flow sees only this interface; tests give it a fake.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/updater.hpp"

namespace forge::self_update {

// The updater's handle of an offered update; `version` is the offered version text.
using OfferedUpdate = platform::UpdateOffer;

using ChunkFn = platform::UpdateChunkFn;
using CancelFn = platform::UpdateCancelFn;

class UpdaterAdapter {
 public:
  virtual ~UpdaterAdapter() = default;
  // No update (nullopt), an update, or an error text. `cancelled` turns true when the caller
  // has stopped waiting for the answer.
  virtual std::expected<std::optional<OfferedUpdate>, std::string> check(const CancelFn& cancelled) = 0;
  // The whole verified package, or an error text. `on_chunk` runs once per received chunk;
  // `cancelled` turning true stops the download.
  virtual std::expected<std::string, std::string> download(const OfferedUpdate& update, const ChunkFn& on_chunk,
                                                           const CancelFn& cancelled) = 0;
  // Verifies again, starts the installer and ends the process with exit code 0; returns only
  // with an error (or, with an updater that does not end the process, with success).
  virtual std::expected<void, std::string> install(const OfferedUpdate& update, std::string package) = 0;
};

// The updater's configuration of this build: the configured settings, the running version, the
// user agent and, in a test build, the test CA.
platform::UpdaterConfig build_updater_config();

// The real self-updater. Each check builds it from `config` first, so a configuration that
// cannot be turned into an updater (no key, a malformed key) fails the check without a request.
std::shared_ptr<UpdaterAdapter> make_host_updater(platform::UpdaterConfig config);

// Hands the package to the updater's install for that update; the package is released whether
// or not the install goes ahead. Gives the updater's error text unchanged.
std::expected<void, std::string> install_update(UpdaterAdapter& updater, const OfferedUpdate& update,
                                                std::string package);

}  // namespace forge::self_update
