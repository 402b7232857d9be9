/*
 * Turns the update endpoint's JSON answer into an UpdateOffer for one target. The JSON reader
 * fills the local Manifest and ManifestPackage structs through the Record specializations, which
 * map each JSON key to a member. read_update_manifest compares versions first and returns early
 * for an older or equal one. Only for a newer version does it check pub_date, the target's package
 * address (through is_https) and the Base64 signature. The updater also calls is_https on its
 * endpoint and offer addresses.
 */
#include "platform/update_manifest.hpp"

#include <fmt/core.h>

#include <cctype>
#include <map>

#include "common/json.hpp"
#include "common/time.hpp"
#include "platform/minisign.hpp"

namespace forge::platform {

namespace {

struct ManifestPackage {
  std::string url;
  std::string signature;
};

struct Manifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::map<std::string, ManifestPackage> platforms;
};

}  // namespace
}  // namespace forge::platform

namespace forge::json {

template <>
struct Record<platform::ManifestPackage> {
  static constexpr std::string_view name = "ManifestPackage";
  static constexpr auto fields = std::make_tuple(field("url", &platform::ManifestPackage::url),
                                                 field("signature", &platform::ManifestPackage::signature));
};

template <>
struct Record<platform::Manifest> {
  static constexpr std::string_view name = "Manifest";
  static constexpr auto fields = std::make_tuple(
      field("version", &platform::Manifest::version), field("notes", &platform::Manifest::notes),
      field("pub_date", &platform::Manifest::pub_date), field("platforms", &platform::Manifest::platforms));
};

}  // namespace forge::json

namespace forge::platform {

bool is_https(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (url.size() <= scheme.size()) return false;
  for (size_t i = 0; i < scheme.size(); ++i)
    if (static_cast<char>(std::tolower(static_cast<unsigned char>(url[i]))) != scheme[i]) return false;
  return true;
}

std::expected<std::optional<UpdateOffer>, std::string> read_update_manifest(std::string_view body,
                                                                            const SemVer& current,
                                                                            std::string_view target) {
  auto manifest = json::read_text<Manifest>(body);
  if (!manifest) return std::unexpected("the update manifest is invalid: " + manifest.error());
  auto offered = parse_semver(manifest->version);
  if (!offered) return std::unexpected("the update manifest's version is " + offered.error());
  // Precedence is checked before anything else, so an older or equal version yields no offer even
  // when its package entry or pub_date is broken; e.g. offered 1.2.0 against running 1.2.0
  // compares to 0 and returns an empty optional.
  if (compare_precedence(*offered, current) <= 0) return std::optional<UpdateOffer>{};

  if (manifest->pub_date && !timefmt::parse_rfc3339(*manifest->pub_date))
    return std::unexpected("the update manifest's pub_date is not an RFC 3339 time: " + *manifest->pub_date);
  // The target must equal a platforms key exactly; no other key is tried.
  auto it = manifest->platforms.find(std::string(target));
  if (it == manifest->platforms.end())
    return std::unexpected(fmt::format("the update manifest offers no package for {}", target));
  if (!is_https(it->second.url))
    return std::unexpected("the update package address is not an https address: " + it->second.url);
  auto signature = decode_base64(it->second.signature);
  if (!signature) return std::unexpected("the update package's signature is " + signature.error());

  UpdateOffer offer;
  offer.version = manifest->version;
  // Absent notes become an empty string, while pub_date stays optional.
  offer.notes = manifest->notes.value_or("");
  offer.pub_date = manifest->pub_date;
  offer.url = it->second.url;
  offer.signature = std::move(*signature);
  return std::optional<UpdateOffer>(std::move(offer));
}

}  // namespace forge::platform
