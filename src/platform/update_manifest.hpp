// The self-update manifest the update endpoint answers with:
//   {"version": "<semver>", "notes": "...", "pub_date": "<RFC 3339>",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<Base64 of a .minisig file>"}}}
// and what the updater takes from it.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/semver.hpp"

namespace forge::platform {

// One offered update, as the manifest describes it.
struct UpdateOffer {
  std::string version;
  std::string notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;  // the signature file's text
  bool operator==(const UpdateOffer&) const = default;
};

// Whether `url` begins with "https://" (the scheme in any letter case) and has more after it.
bool is_https(std::string_view url);

// Reads the manifest text (strict reader). Only a version of higher precedence than `current`
// counts as an update; an older or equal one is no update (nullopt), whatever else the manifest
// holds. An update needs a valid pub_date when one is given, a package for `target` with an https
// address, and a signature that is Base64 (its decoded text is the offer's signature).
std::expected<std::optional<UpdateOffer>, std::string> read_update_manifest(std::string_view body,
                                                                            const SemVer& current,
                                                                            std::string_view target);

}  // namespace forge::platform
