// The command line of the local shop.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace shop {

struct ExtraUser {
  std::string email;
  std::string password;
  std::string username;
};

struct Options {
  std::filesystem::path data_dir;      // account state, update package, log of the first build
  std::filesystem::path keys_dir;      // ca.pem, server.pem/.key, update.key/.pub (made when missing)
  std::filesystem::path cache_dir;     // built packs, game archives and the engine build (shareable)
  int port = 47800;                    // 0: any free port
  std::optional<std::filesystem::path> ready_file;  // gets the port number once the shop answers
  std::string service_key = "tf_publishable_localshop_devkey_00000000000000";
  int64_t token_lifetime = 3600;       // seconds an access token lives
  std::vector<ExtraUser> users;        // accounts besides the demo account
  int64_t throttle_kib = 0;            // release and engine downloads: KiB/s per answer, 0 = unlimited
  int64_t big_game_mib = 0;            // > 0: an extra game whose archive has about this size
  int64_t many_games = 0;              // > 0: this many generated games appended to the catalog
  std::optional<std::string> update_version;         // offer this launcher version
  std::optional<std::filesystem::path> update_record;  // the update package writes its arguments here
  bool update_tampered = false;        // the offered package's signature belongs to other bytes
  int64_t update_delay = 0;            // seconds between the package's first byte and the rest
  int64_t update_check_delay = 0;      // seconds before the manifest answers
  int64_t code_host_delay_ms = 0;      // milliseconds before each answer of the code host
  bool quiet = false;                  // no request log
};

// Parses argv; a failure is the message to print (with the usage).
std::expected<Options, std::string> parse_options(int argc, char** argv);
std::string usage();

}  // namespace shop
