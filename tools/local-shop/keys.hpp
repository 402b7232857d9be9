// The shop's throwaway keys: a CA, a server certificate for 127.0.0.1 signed by it, and the
// minisign key pair that signs update packages. Files already in the folder are reused.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace shop {

struct Keys {
  std::filesystem::path ca_cert;      // ca.pem
  std::filesystem::path server_cert;  // server.pem
  std::filesystem::path server_key;   // server.key
  std::filesystem::path update_key;   // update.key (minisign secret key, no password)
  std::filesystem::path update_pub;   // update.pub
  std::string update_pub_b64;         // Base64 of update.pub (also in update.pub.b64)
};

std::expected<Keys, std::string> ensure_keys(const std::filesystem::path& dir);

}  // namespace shop
