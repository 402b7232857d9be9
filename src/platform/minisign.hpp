// Minisign public keys and signatures, verified with libsodium.
//
// Public key file: an untrusted comment line, then Base64 of "Ed" + key id (8 bytes) + Ed25519
// public key (32 bytes). Signature file: an untrusted comment line; Base64 of the algorithm
// ("ED": Ed25519 over the BLAKE2b-512 hash of the data) + key id + signature (64 bytes); the line
// "trusted comment: <text>"; Base64 of the global signature, Ed25519 over signature + text.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace forge::platform {

struct MinisignPublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

struct MinisignSignature {
  std::array<uint8_t, 2> algorithm{};
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<uint8_t, 64> global_signature{};
};

// The text of a public key file.
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view file_text);
// A public key file given as one line of standard Base64 (the form of the build setting).
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key_base64(std::string_view base64);
// The text of a signature file.
std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view file_text);

// Accepts only "ED" signatures: checks that the key ids agree, the global signature over the
// signature and the trusted comment, and the signature over the BLAKE2b-512 hash of `data`.
std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& sig,
                                                 std::string_view data);

// A key id as minisign prints it: 16 upper-case hex digits of the little-endian number.
std::string minisign_key_id_hex(std::span<const uint8_t, 8> key_id);

// Standard Base64 (padded, no white space) into bytes; anything else is an error.
std::expected<std::string, std::string> decode_base64(std::string_view text);

}  // namespace forge::platform
