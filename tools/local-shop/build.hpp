// Building the files the shop serves: the engine build with its sums file, the game packs and
// archives (kept in the cache folder and reused), and the signed update package of this run.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "games.hpp"
#include "keys.hpp"
#include "options.hpp"

namespace shop {

// A file answer: bytes from disk or from memory.
struct ServedFile {
  std::optional<std::filesystem::path> disk;
  std::string memory;
  uint64_t size = 0;
  std::string content_type = "application/octet-stream";
  bool throttled = false;     // subject to --throttle
  bool code_host = false;     // served by the code host: subject to --code-host-delay
  int64_t delay_seconds = 0;  // wait before the first byte
};

struct UpdateOffer {
  std::string version;
  std::string package_path;   // URL path of the package
  std::string signature_b64;  // Base64 of the whole signature file
  std::string pub_date;
};

struct ShopFiles {
  std::map<std::string, ServedFile> files;          // by URL path
  std::map<std::string, std::vector<uint64_t>> asset_sizes;  // game id -> size of each asset
  std::string engine_sums;
  std::optional<UpdateOffer> update;
};

// Builds what is missing (printing what it does) and describes every file to serve.
std::expected<ShopFiles, std::string> build_shop_files(const Options& options, const std::vector<GameDef>& games,
                                                       const Keys& keys);

// Zip writing, exposed for the big archive and the tests of the builder.
struct ZipEntry {
  std::string name;
  std::optional<std::filesystem::path> file;  // content from this file,
  std::string text;                           // else this text,
  uint64_t padding_bytes = 0;                 // else this many pseudo-random bytes (when > 0)
  bool deflate = true;
  uint32_t mode = 0644;
};
std::expected<void, std::string> write_zip(const std::filesystem::path& out, const std::vector<ZipEntry>& entries);

}  // namespace shop
