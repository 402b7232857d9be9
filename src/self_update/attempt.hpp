// The record of the update last handed to the installer, kept in `update-attempt.json` of the
// data folder, so an update whose installation keeps failing is not downloaded at every start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace forge::self_update {

inline constexpr const char* kAttemptFileName = "update-attempt.json";

struct InstallAttempt {
  std::string version;    // the offered version text, as the updater reported it
  uint32_t attempts = 0;  // hand-overs of that version to the installer
  uint64_t last = 0;      // start time (Unix seconds) of the run of the last hand-over
  bool operator==(const InstallAttempt&) const = default;
};

// None without a path, for a missing or unreadable file, or for content that is not exactly
// one record (extra keys are skipped). Reports nothing.
std::optional<InstallAttempt> read_install_attempt(const std::optional<std::filesystem::path>& path);

// The compact form: {"version":"…","attempts":N,"last":N}, no white space, no final newline.
std::string serialize_install_attempt(const InstallAttempt& attempt);

// Writes the record in place (no temporary file), creating missing parent folders. Without a path
// nothing happens; a failure prints "update attempt not saved: {}" on standard error.
void save_install_attempt(const std::optional<std::filesystem::path>& path, const InstallAttempt& attempt);

// The counting rule: the offered version, one more attempt than a previous record of exactly that
// version (else 1; the count stays at its largest value instead of wrapping), and `now`.
InstallAttempt next_install_attempt(const std::optional<InstallAttempt>& previous, const std::string& offered_version,
                                    uint64_t now);

}  // namespace forge::self_update
