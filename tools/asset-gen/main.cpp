// Build tool: compresses the built pages with Brotli into a C++ asset table, together with
// the SHA-256 hashes of the scripts that the content security policy lists.
//
//   forge-asset-gen <dist folder> <output.cpp> <page>...
//
// The hashes follow the pages in the order given: first every page's own module script, then the
// chunks the pages preload, then any other script of the folder (by path).
#include <brotli/encode.h>
#include <fmt/core.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string brotli(const std::string& data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
  size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    fmt::print(stderr, "brotli compression failed\n");
    std::exit(1);
  }
  out.resize(size);
  return out;
}

std::string sha256_base64(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr);
  std::string b64(4 * ((len + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, static_cast<int>(len));
  b64.resize(static_cast<size_t>(n));
  return b64;
}

// The value of attribute `name` in the start tag `tag`, or "".
std::string attribute(const std::string& tag, const std::string& name) {
  const std::regex pattern("\\s" + name + "\\s*=\\s*\"([^\"]*)\"", std::regex::icase);
  std::smatch match;
  return std::regex_search(tag, match, pattern) ? match[1].str() : std::string();
}

struct PageScripts {
  std::vector<std::string> own;        // <script type="module" src=...>
  std::vector<std::string> preloaded;  // <link rel="modulepreload" href=...>
};

PageScripts scripts_of(const std::string& html) {
  PageScripts out;
  static const std::regex tag_pattern("<(script|link)\\b[^>]*>", std::regex::icase);
  for (std::sregex_iterator it(html.begin(), html.end(), tag_pattern), end; it != end; ++it) {
    const std::string tag = it->str();
    if (std::tolower(static_cast<unsigned char>(tag[1])) == 's') {
      if (attribute(tag, "type") == "module" && !attribute(tag, "src").empty()) out.own.push_back(attribute(tag, "src"));
    } else if (attribute(tag, "rel") == "modulepreload" && !attribute(tag, "href").empty()) {
      out.preloaded.push_back(attribute(tag, "href"));
    }
  }
  return out;
}

// The scripts in the order of their hashes: every page's own module script (pages in the given
// order), then the chunks the pages preload, then the folder's other scripts. Null, with a message,
// when a page is missing or loads a script the build did not write.
std::optional<std::vector<std::string>> hash_order(const fs::path& dist, const std::vector<std::string>& pages,
                                                   const std::vector<std::string>& scripts) {
  std::vector<PageScripts> loaded;
  for (const auto& page : pages) {
    const fs::path file = dist / fs::path(page).relative_path();
    if (!fs::is_regular_file(file)) {
      fmt::print(stderr, "forge-asset-gen: page {} is not in {}\n", page, dist.string());
      return std::nullopt;
    }
    loaded.push_back(scripts_of(read_file(file)));
  }
  std::vector<std::string> candidates;
  for (const auto& page : loaded) candidates.insert(candidates.end(), page.own.begin(), page.own.end());
  for (const auto& page : loaded) candidates.insert(candidates.end(), page.preloaded.begin(), page.preloaded.end());
  candidates.insert(candidates.end(), scripts.begin(), scripts.end());
  std::vector<std::string> out;
  for (const auto& path : candidates) {
    if (std::find(scripts.begin(), scripts.end(), path) == scripts.end()) {
      fmt::print(stderr, "forge-asset-gen: a page loads {}, which the build did not write\n", path);
      return std::nullopt;
    }
    if (std::find(out.begin(), out.end(), path) == out.end()) out.push_back(path);
  }
  return out;
}

std::string cxx_string(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    fmt::print(stderr, "usage: forge-asset-gen <dist folder> <output.cpp> <page>...\n");
    return 2;
  }
  const fs::path dist = argv[1];
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());

  std::string out;
  out += "// Generated by forge-asset-gen from the built pages. Do not edit.\n";
  out += "#include \"ui/config/assets.hpp\"\n\nnamespace forge::ui {\nnamespace {\n";
  std::vector<std::string> paths;
  std::vector<std::pair<std::string, std::string>> script_hashes;  // path, source
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string raw = read_file(files[i]);
    const std::string packed = brotli(raw);
    std::string path = "/" + fs::relative(files[i], dist).generic_string();
    paths.push_back(path);
    if (files[i].extension() == ".js") script_hashes.emplace_back(path, "'sha256-" + sha256_base64(raw) + "'");
    out += fmt::format("// {} ({} bytes served)\nconst unsigned char asset_{}[] = {{", path, raw.size(), i);
    for (size_t j = 0; j < packed.size(); ++j) {
      if (j % 24 == 0) out += "\n";
      out += fmt::format("{},", static_cast<unsigned>(static_cast<unsigned char>(packed[j])));
    }
    out += "\n};\n";
  }
  std::vector<std::string> script_paths;
  for (const auto& script : script_hashes) script_paths.push_back(script.first);
  const auto order = hash_order(dist, {argv + 3, argv + argc}, script_paths);
  if (!order) return 1;
  std::vector<std::string> hashes;
  for (const auto& path : *order) {
    auto it = std::find_if(script_hashes.begin(), script_hashes.end(), [&](const auto& s) { return s.first == path; });
    hashes.push_back(it->second);
  }

  out += "const EmbeddedAsset table[] = {\n";
  for (size_t i = 0; i < files.size(); ++i) {
    out += fmt::format("  {{{}, {{asset_{}, sizeof asset_{}}}}},\n", cxx_string(paths[i]), i, i);
  }
  out += "};\nconst std::string_view hashes[] = {\n";
  for (const auto& h : hashes) out += "  " + cxx_string(h) + ",\n";
  if (hashes.empty()) out += "  \"\",\n";
  out += "};\n}  // namespace\n\n";
  out += "std::span<const EmbeddedAsset> asset_table() { return table; }\n";
  out += fmt::format("std::span<const std::string_view> global_script_hashes() {{ return {{hashes, {}}}; }}\n",
                     hashes.size());
  out += "\n}  // namespace forge::ui\n";

  const fs::path target = argv[2];
  fs::create_directories(target.parent_path());
  if (fs::exists(target) && read_file(target) == out) return 0;
  std::ofstream(target, std::ios::binary) << out;
  return 0;
}
