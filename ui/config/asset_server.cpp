/*
 * Serves embedded pages. A request path is mapped to a table entry through a fallback chain and
 * the entry's Brotli body is decompressed. Its type is found from its bytes or its name, and HTML
 * pages get their security policy.
 */
#include "ui/config/asset_server.hpp"

#include <unordered_map>

#include "platform/brotli.hpp"
#include "ui/config/csp.hpp"

namespace forge::ui {

namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The index is built once, on first use, from asset_table. Its keys view the table's own path
// strings, and for a duplicate path the first entry wins.
const std::unordered_map<std::string_view, const EmbeddedAsset*>& index() {
  static const auto map = [] {
    std::unordered_map<std::string_view, const EmbeddedAsset*> out;
    for (const auto& asset : asset_table()) out.emplace(asset.path, &asset);
    return out;
  }();
  return map;
}

}  // namespace

const EmbeddedAsset* find_asset(std::string_view path) {
  const auto& map = index();
  auto it = map.find(path);
  return it == map.end() ? nullptr : it->second;
}

const EmbeddedAsset* resolve_asset(std::string_view request_path) {
  std::string_view path = request_path;
  if (ends_with(path, "/")) path.remove_suffix(1);
  if (starts_with(path, "/")) path.remove_prefix(1);
  // "/docs/" becomes "docs" and tries /docs, /docs.html, /docs/index.html, then /index.html, while
  // "/" and "" try /index.html. Unknown paths therefore fall back to the index page, and null
  // means /index.html itself is missing.
  const std::string name = path.empty() ? std::string("index.html") : std::string(path);
  for (const auto& candidate : {"/" + name, "/" + name + ".html", "/" + name + "/index.html", std::string("/index.html")}) {
    if (const auto* asset = find_asset(candidate)) return asset;
  }
  return nullptr;
}

std::string content_type_for(std::string_view path, std::string_view body) {
  struct Signature {
    std::string_view magic;
    std::string_view type;
  };
  static constexpr Signature signatures[] = {
      {std::string_view("\x00\x01\x00\x00", 4), "font/ttf"},
      {"true", "font/ttf"},
      {"OTTO", "font/otf"},
      {"wOFF", "font/woff"},
      {"wOF2", "font/woff2"},
      {"\x89PNG\r\n\x1a\n", "image/png"},
  };
  // Content signatures take precedence over the name, so a font is typed by its bytes whatever its
  // extension.
  for (const auto& s : signatures)
    if (starts_with(body, s.magic)) return std::string(s.type);

  struct Extension {
    std::string_view suffix;
    std::string_view type;
  };
  static constexpr Extension extensions[] = {
      {".html", "text/html"}, {".js", "text/javascript"}, {".mjs", "text/javascript"},
      {".css", "text/css"},   {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},  {".ico", "image/x-icon"},    {".ttf", "font/ttf"},
      {".otf", "font/otf"},   {".woff", "font/woff"},      {".woff2", "font/woff2"},
      {".txt", "text/plain"},
  };
  for (const auto& e : extensions)
    if (ends_with(path, e.suffix)) return std::string(e.type);
  return "application/octet-stream";
}

std::expected<platform::AssetResponse, std::string> serve_asset(std::string_view request_path) {
  const EmbeddedAsset* asset = resolve_asset(request_path);
  if (!asset) return std::unexpected("Keine Seite für " + std::string(request_path));
  auto body = platform::brotli_decompress(asset->body);
  if (!body) return std::unexpected(std::string(asset->path) + ": " + body.error());
  platform::AssetResponse response;
  // The type comes from the resolved entry's path, not the request path. So /docs answered by
  // /docs.html is text/html and gets a policy.
  response.content_type = content_type_for(asset->path, *body);
  if (response.content_type == "text/html") response.csp = page_csp(asset->path);
  response.body = std::move(*body);
  return response;
}

}  // namespace forge::ui
