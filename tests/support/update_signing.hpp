// Signing update fixtures with Debian's minisign tool: throwaway key pairs, signature files, and
// the Base64 forms the launcher's settings and update manifests use.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace forge::test {

struct SigningKey {
  std::filesystem::path public_file;  // minisign public key file
  std::filesystem::path secret_file;  // unencrypted secret key
  std::string public_base64;          // the whole public key file as one line of Base64
};

// A new key pair in `dir` (made without a password). Fails the test on error.
SigningKey make_signing_key(const std::filesystem::path& dir, std::string_view name = "update");

// Signs `data` ("ED": BLAKE2b-512 prehashed, or the legacy scheme when `legacy`) with the given
// trusted comment; gives the text of the signature file.
std::string sign_bytes(const SigningKey& key, std::string_view data, std::string_view trusted_comment,
                       bool legacy = false);

// Standard padded Base64 of `bytes`.
std::string base64_text(std::string_view bytes);

// An update manifest as the endpoint serves it, for one package of linux-x86_64.
std::string update_manifest(std::string_view version, std::string_view url, std::string_view signature_file_text);

}  // namespace forge::test
