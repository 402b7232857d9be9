// The self-update manifest the update endpoint answers with.
#include "common/digest.hpp"
#include "common/time.hpp"
#include "fuzz_support.hpp"
#include "platform/minisign.hpp"
#include "platform/update_manifest.hpp"

using namespace forge;
using platform::UpdateOffer;

namespace {

constexpr std::string_view kTarget = "linux-x86_64";

const platform::SemVer& running() {
  static const platform::SemVer v = *platform::parse_semver("0.2.0");
  return v;
}

bool starts_with_https(std::string_view url) {
  if (url.size() <= 8) return false;
  std::string scheme(url.substr(0, 8));
  for (char& c : scheme)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return scheme == "https://";
}

// The manifest that offers exactly `offer`, as an update endpoint would write it.
std::string manifest_of(const UpdateOffer& offer) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(offer.signature.data());
  json::Writer w(json::Writer::Style::Pretty);
  w.begin_object();
  w.key("version");
  w.string(offer.version);
  w.key("notes");
  w.string(offer.notes);
  w.key("pub_date");
  if (offer.pub_date)
    w.string(*offer.pub_date);
  else
    w.null();
  w.key("platforms");
  w.begin_object();
  w.key(kTarget);
  w.begin_object();
  w.key("url");
  w.string(offer.url);
  w.key("signature");
  w.string(base64(std::span<const uint8_t>(bytes, offer.signature.size())));
  w.end_object();
  w.end_object();
  w.end_object();
  return w.take();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const auto result = platform::read_update_manifest(text, running(), kTarget);
  if (!result || !*result) return 0;
  const UpdateOffer& offer = **result;

  // An offer is a newer semantic version with an https package address and, when dated, an RFC
  // 3339 date.
  const auto offered = platform::parse_semver(offer.version);
  fuzz::check(offered.has_value(), "the offered version is a semantic version", offer.version);
  fuzz::check(platform::compare_precedence(*offered, running()) > 0, "only a newer version is offered", offer.version);
  fuzz::check(starts_with_https(offer.url), "the package address is https", offer.url);
  fuzz::check(!offer.pub_date || timefmt::parse_rfc3339(*offer.pub_date).has_value(), "pub_date is RFC 3339",
              offer.pub_date.value_or(""));

  // The same offer, written anew, reads as the same offer; to a launcher that already runs the
  // offered version it is no update.
  const std::string again = manifest_of(offer);
  const auto reread = platform::read_update_manifest(again, running(), kTarget);
  fuzz::check(reread && *reread && **reread == offer, "the offer written anew reads the same", again);
  const auto same = platform::read_update_manifest(text, *offered, kTarget);
  fuzz::check(same && !*same, "the running version itself is no update", text);
  // Other platforms' packages are not this one's.
  const auto other = platform::read_update_manifest(again, running(), "other-target");
  fuzz::check(!other, "a manifest without this platform's package offers nothing here", again);
  return 0;
}
