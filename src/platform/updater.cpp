/*
 * Implements the self-updater on one configured endpoint and key. build validates every setting
 * once and creates the HTTP client, so the other methods work from a parsed key, a known install
 * mode and a parsed running version. check fetches and parses the manifest, and download streams
 * the package into memory and verifies it. install verifies again, writes the installer into a
 * private folder, starts it and ends the process. verify is the gate both share: a minisign check
 * against key_ and, when required, the single version named in the trusted comment.
 */
#include "platform/updater.hpp"

#include <fmt/core.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "common/http.hpp"

namespace forge::platform {

namespace {

// Whole-request limit used by check only; download sets none.
constexpr std::chrono::milliseconds kCheckTimeout{30000};
constexpr std::string_view kInstallerName = "tolvara-forge-installer";

// The values of every "version:" field of a trusted comment (fields are separated by tabs or
// blanks, as minisign's own "timestamp:…\tfile:…" comments are).
std::vector<std::string_view> signed_versions(std::string_view comment) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < comment.size()) {
    while (i < comment.size() && (comment[i] == '\t' || comment[i] == ' ')) ++i;
    size_t j = i;
    while (j < comment.size() && comment[j] != '\t' && comment[j] != ' ') ++j;
    std::string_view token = comment.substr(i, j - i);
    // Eight is the length of "version:"; e.g. "timestamp:1\tversion:2.1.0 file:pkg" yields
    // {"2.1.0"}.
    if (token.starts_with("version:")) out.push_back(token.substr(8));
    i = j;
  }
  return out;
}

// Only "passive" maps to an argument; the empty result is how build refuses any other mode.
std::optional<std::string> install_mode_argument(std::string_view mode) {
  if (mode == "passive") return std::string("--passive");
  return std::nullopt;
}

}  // namespace

std::expected<std::shared_ptr<Updater>, std::string> Updater::build(UpdaterConfig config) {
  if (config.settings.pubkey.empty())
    return std::unexpected(std::string("updater: no update public key is configured"));
  auto key = parse_minisign_public_key_base64(config.settings.pubkey);
  if (!key) return std::unexpected("updater: the update public key is malformed: " + key.error());
  // Zero endpoints and several are refused alike, since check always uses front().
  if (config.settings.endpoints.size() != 1)
    return std::unexpected(std::string("updater: exactly one update endpoint must be configured"));
  if (!is_https(config.settings.endpoints.front()))
    return std::unexpected("updater: the update endpoint is not an https address: " + config.settings.endpoints.front());
  if (!install_mode_argument(config.settings.install_mode))
    return std::unexpected("updater: unknown install mode: " + config.settings.install_mode);
  auto current = parse_semver(config.current_version);
  if (!current) return std::unexpected("updater: the running version is " + current.error());

  // No connect or read limit of the client's own: the check has its whole-request limit, and a
  // download has its caller's one limit only (the self-update flow gives up after 20 s without
  // data, counted from the request's start and from each chunk, through the cancel predicate).
  // A shorter limit here would end a stalled download with another outcome first.
  http::ClientConfig client_config;
  client_config.connect_timeout.reset();
  client_config.read_timeout.reset();
  client_config.max_redirects = 10;
  client_config.user_agent = config.user_agent;
  client_config.ca_file = config.ca_file;
  auto client = http::Client::create(std::move(client_config));
  if (!client) return std::unexpected("updater: " + client.error().message);

  // Built with new because the constructor is private, which std::make_shared cannot reach.
  return std::shared_ptr<Updater>(new Updater(std::move(config), *key, std::move(*current), std::move(*client)));
}

std::expected<std::optional<UpdateOffer>, std::string> Updater::check(const UpdateCancelFn& cancelled) const {
  http::Request request;
  request.url = config_.settings.endpoints.front();
  request.headers.push_back({"Accept", "application/json"});
  request.timeout = kCheckTimeout;
  // The predicate is copied in only when one is set; otherwise the request keeps its default.
  if (cancelled) request.cancelled = cancelled;
  auto response = client_->fetch(request);
  if (!response) return std::unexpected(response.error().message);
  const uint16_t status = response->head.status;
  // 204 is tested before the range: it is a success meaning no update, while other 2xx answers
  // such as 200 go to the manifest reader.
  if (status == 204) return std::optional<UpdateOffer>{};
  if (status < 200 || status > 299) return std::unexpected(http::status_error(response->head).message);

  return read_update_manifest(response->body, current_, config_.target);
}

std::expected<std::string, std::string> Updater::download(const UpdateOffer& offer, const UpdateChunkFn& on_chunk,
                                                          const UpdateCancelFn& cancelled) const {
  // The offer can come from any caller, so its address is checked again here and not only in
  // read_update_manifest.
  if (!is_https(offer.url)) return std::unexpected("the update package address is not an https address: " + offer.url);
  http::Request request;
  request.url = offer.url;
  if (cancelled) request.cancelled = cancelled;

  std::string package;
  std::optional<uint64_t> total;
  std::optional<http::Head> refused;
  auto head = client_->stream(
      request,
      [&](const http::Head& h) {
        // A non-2xx head is kept and the stream stopped by returning false, so an error page's
        // body is never appended to the package.
        if (h.status < 200 || h.status > 299) {
          refused = h;
          return false;
        }
        // The announced length, which may be absent, is handed to on_chunk with every chunk as the
        // total.
        total = h.content_length;
        return true;
      },
      [&](std::span<const char> chunk) {
        package.append(chunk.data(), chunk.size());
        if (on_chunk) on_chunk(chunk.size(), total);
        // Chunks never stop the stream; stopping is left to the cancel predicate.
        return true;
      });
  // The kept status is tested before the stream's result, so the caller gets the status text and
  // not what the stream reports for a transfer the head callback ended.
  if (refused) return std::unexpected(http::status_error(*refused).message);
  if (!head) return std::unexpected(head.error().message);

  // Verification needs the whole package, so it runs only after the stream has ended.
  if (auto ok = verify(offer, package); !ok) return std::unexpected(ok.error());
  return package;
}

std::expected<void, std::string> Updater::verify(const UpdateOffer& offer, std::string_view package) const {
  auto sig = parse_minisign_signature(offer.signature);
  if (!sig) return std::unexpected("update signature rejected: " + sig.error());
  if (auto ok = verify_minisign(key_, *sig, package); !ok)
    return std::unexpected("update signature rejected: " + ok.error());
  if (config_.settings.require_signed_version) {
    const auto versions = signed_versions(sig->trusted_comment);
    if (versions.empty())
      return std::unexpected(std::string("update signature rejected: signed version required, but the signature names none"));
    if (versions.size() > 1)
      return std::unexpected(std::string("update signature rejected: the signature names more than one version"));
    // Compared as text, not by precedence: a signed version spelled differently from the offered
    // one is rejected even if both name the same release.
    if (versions.front() != offer.version)
      return std::unexpected(fmt::format("update signature rejected: signed for version {}, offered as {}",
                                         versions.front(), offer.version));
  }
  return {};
}

std::expected<void, std::string> Updater::install(const UpdateOffer& offer, std::string package) const {
  // Verified again because the package arrives by value from the caller and need not be the one
  // download verified.
  if (auto ok = verify(offer, package); !ok) return std::unexpected(ok.error());
  auto program = write_private_executable(config_.staging_root, kInstallerName, package);
  // Swapping with an empty string releases the buffer at once, whether the write succeeded or not.
  std::string().swap(package);
  if (!program) return std::unexpected("the installer could not be written: " + program.error());

  // The dereference holds because build refused any install mode without an argument and config_
  // is only exposed as const afterwards.
  const std::string argument = *install_mode_argument(config_.settings.install_mode);
  if (auto started = start_detached(*program, {argument}); !started) {
    std::error_code ignored;
    // Removes the whole private folder the write made, not just the installer file.
    std::filesystem::remove_all(program->parent_path(), ignored);
    return std::unexpected("the installer could not be started: " + started.error());
  }
  // C streams are flushed by hand because _Exit runs no atexit handlers or static destructors and
  // does not flush streams.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace forge::platform
