/*
 * Turns the code host's latest-release answer into catalog data. The repository name is checked
 * before it enters the request path, the body is read whole and parsed as a GhRelease, and
 * apply_release then writes the version, the note and the asset into the game and its entry.
 * Release notes come from a line scan of the Markdown body that keeps only the first heading and
 * the bullet lines.
 */
#include "catalog/release.hpp"

#include <fmt/core.h>

#include "catalog/http_body.hpp"
#include "common/errors.hpp"
#include "common/text.hpp"

namespace forge::catalog {

namespace {

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

bool is_repo_segment(std::string_view s) {
  // Rejecting "." and ".." keeps a segment from becoming a path step such as "owner/..".
  if (s.empty() || s == "." || s == "..") return false;
  for (char c : s)
    if (!is_name_char(c)) return false;
  return true;
}

// Splits the body into lines: "\n" ends a line, a "\r" right before it goes with it, the text
// after the last "\n" is a last line, and an empty body has none.
std::vector<std::string_view> split_lines(std::string_view body) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < body.size()) {
    const size_t lf = body.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(body.substr(start));
      break;
    }
    size_t end = lf;
    // `end > start` keeps the check inside the current line: "a\r\nb" gives "a" and "b", and a
    // lone "\r" before "\n" yields an empty line.
    if (end > start && body[end - 1] == '\r') --end;
    lines.push_back(body.substr(start, end - start));
    start = lf + 1;
  }
  return lines;
}

}  // namespace

bool is_repo_name(std::string_view repo) {
  // Only the first slash splits, so "a/b/c" leaves "b/c" as the name, which then fails on its
  // slash.
  const size_t slash = repo.find('/');
  if (slash == std::string_view::npos) return false;
  return is_repo_segment(repo.substr(0, slash)) && is_repo_segment(repo.substr(slash + 1));
}

std::expected<GhRelease, std::string> fetch_latest_release(const http::Client& client, std::string_view api_origin,
                                                           std::string_view repo, std::string_view game_name) {
  // The repository text becomes part of the request path, so only a plain "owner/name" may go in.
  if (!is_repo_name(repo)) {
    return std::unexpected(app_error_from_http(
        http::Error{http::ErrorKind::Build, fmt::format("invalid repository name: {}", repo)}));
  }
  http::Request request;
  request.url = fmt::format("{}/repos/{}/releases/latest", api_origin, repo);
  request.headers.push_back({"Accept", "application/vnd.github+json"});

  auto body = get_body(client, request);
  if (!body) {
    // Only a refused status gets the game-specific text; connection and other failures keep the
    // shared wording.
    if (body.error().kind == http::ErrorKind::Status)
      return std::unexpected(fmt::format("Release von {} nicht gefunden: {}", game_name, body.error().message));
    return std::unexpected(app_error_from_http(body.error()));
  }
  auto release = json::read_text<GhRelease>(*body);
  if (!release) {
    return std::unexpected(app_error_from_http(
        http::Error{http::ErrorKind::Decode, fmt::format("error decoding response body: {}", release.error())}));
  }
  return std::move(*release);
}

void apply_release(const GhRelease& release, const std::optional<std::string>& asset_prefix,
                   const std::optional<std::string>& asset_suffix, CatalogGame& game, CatalogEntry& entry) {
  game.version = release.tag_name;
  game.releaseNotes = {build_release_note(release)};
  const std::string_view prefix = asset_prefix ? std::string_view(*asset_prefix) : std::string_view();
  const std::string_view suffix = asset_suffix ? std::string_view(*asset_suffix) : std::string_view(".zip");
  // With no prefix, "" matches every name, so with no settings at all the first ".zip" asset is
  // the candidate.
  if (auto asset = choose_release_asset(release.assets, prefix, suffix)) {
    game.sizeBytes = asset->size;
    entry.asset_url = asset->browser_download_url;
  } else {
    game.status = "coming-soon";
  }
}

std::optional<GhAsset> choose_release_asset(const std::vector<GhAsset>& assets, std::string_view prefix,
                                            std::string_view suffix) {
  for (const GhAsset& asset : assets) {
    const std::string_view name = asset.name;
    // Example: with prefix "game-" and suffix ".zip", "game-win.zip" fits and "Game-win.zip" does
    // not.
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) continue;
    // Only the first fitting asset counts; a plain-http address is never taken.
    if (std::string_view(asset.browser_download_url).starts_with("https://")) return asset;
    // The scan stops here: a later https asset that also fits is not considered.
    return std::nullopt;
  }
  return std::nullopt;
}

ReleaseNote build_release_note(const GhRelease& release) {
  ReleaseNote note;
  note.version = release.tag_name;
  // A time shaped "YYYY-MM-DDThh:mm:ssZ" keeps its "YYYY-MM-DD" part.
  if (release.published_at) note.date = std::string(text::first_chars(*release.published_at, 10));
  if (!release.body) return note;

  for (std::string_view raw : split_lines(*release.body)) {
    // Trimming first lets indented headings and bullets count.
    const std::string_view line = text::trim(raw);
    // "### x" matches neither test, so deeper headings are dropped entirely; later "#" or "##"
    // headings are skipped as well.
    if (line.starts_with("## ") || line.starts_with("# ")) {
      const std::string_view rest = line.substr(line.starts_with("## ") ? 3 : 2);
      if (!note.title) note.title = strip_bold_markers(rest);
    } else if (line.starts_with("- ") || line.starts_with("* ")) {
      // The marker must be followed by a space, so "-item" is no item; "**Fix** crash" becomes
      // "Fix crash".
      note.items.push_back(strip_bold_markers(line.substr(2)));
    }
  }
  return note;
}

std::string strip_bold_markers(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // Near the end, compare sees fewer than two characters and cannot match, so a lone trailing
    // "*" is kept; "***a" gives "*a".
    if (text.compare(i, 2, "**") == 0) {
      i += 2;
    } else {
      out.push_back(text[i]);
      ++i;
    }
  }
  // Trimming after the markers are gone turns "** a **" into "a".
  return std::string(text::trim(out));
}

}  // namespace forge::catalog
