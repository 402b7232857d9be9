// Message digests (OpenSSL libcrypto).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace forge {

// Streaming SHA-512.
class Sha512 {
 public:
  Sha512();
  ~Sha512();
  Sha512(const Sha512&) = delete;
  Sha512& operator=(const Sha512&) = delete;
  void update(std::span<const uint8_t> data);
  void update(std::string_view data);
  std::array<uint8_t, 64> finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

std::array<uint8_t, 20> sha1(std::string_view data);
std::array<uint8_t, 32> sha256(std::string_view data);
std::string to_hex(std::span<const uint8_t> bytes);  // lower case
std::string base64(std::span<const uint8_t> bytes);  // standard alphabet, padded

// Cryptographically secure random bytes.
void random_bytes(std::span<uint8_t> out);

}  // namespace forge
