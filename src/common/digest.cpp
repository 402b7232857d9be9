/*
 * Wraps libcrypto for hashing and random bytes, and adds plain hex and Base64 encoders. Every
 * OpenSSL failure goes through crypto_failure, which prints the first queued error and aborts, so
 * callers never receive an error value. Sha512 keeps one digest context that finish resets for
 * reuse, while sha1 and sha256 hash a whole text in one call.
 */
#include "common/digest.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace forge {

namespace {

// A digest or the random source failing means libcrypto itself is broken (or out of memory):
// nothing sensible is left to do, and carrying on without a digest or with weak randomness would
// be worse than stopping.
[[noreturn]] void crypto_failure(const char* what) {
  // Used when OpenSSL's error queue holds nothing.
  char detail[256] = "unknown error";
  if (const unsigned long code = ERR_get_error(); code != 0) ERR_error_string_n(code, detail, sizeof detail);
  std::fprintf(stderr, "%s: %s\n", what, detail);
  std::abort();
}

template <size_t N>
std::array<uint8_t, N> one_shot(const EVP_MD* md, std::string_view data) {
  std::array<uint8_t, N> out{};
  unsigned int len = 0;
  // Checking `len` against N also catches a template size that does not match the algorithm.
  if (EVP_Digest(data.data(), data.size(), out.data(), &len, md, nullptr) != 1 || len != N) {
    crypto_failure("digest failed");
  }
  return out;
}

}  // namespace

struct Sha512::Impl {
  EVP_MD_CTX* ctx = nullptr;
};

// A null context and a failed init both end in crypto_failure, so a constructed Sha512 always
// holds a ready context.
Sha512::Sha512() : impl_(std::make_unique<Impl>()) {
  impl_->ctx = EVP_MD_CTX_new();
  if (impl_->ctx == nullptr || EVP_DigestInit_ex(impl_->ctx, EVP_sha512(), nullptr) != 1) {
    crypto_failure("SHA-512 init failed");
  }
}

Sha512::~Sha512() { EVP_MD_CTX_free(impl_->ctx); }

void Sha512::update(std::span<const uint8_t> data) {
  // Empty input changes no digest, so OpenSSL is never called with a span that may carry a null
  // pointer.
  if (data.empty()) return;
  if (EVP_DigestUpdate(impl_->ctx, data.data(), data.size()) != 1) crypto_failure("SHA-512 update failed");
}

void Sha512::update(std::string_view data) {
  // Hashes the text's raw bytes, so the result equals update on the same bytes given as a span.
  update(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
}

std::array<uint8_t, 64> Sha512::finish() {
  std::array<uint8_t, 64> out{};
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(impl_->ctx, out.data(), &len) != 1 || len != out.size()) {
    crypto_failure("SHA-512 final failed");
  }
  // Start over, so the object is in a defined state again (an empty digest) after finishing.
  if (EVP_DigestInit_ex(impl_->ctx, EVP_sha512(), nullptr) != 1) crypto_failure("SHA-512 init failed");
  return out;
}

std::array<uint8_t, 20> sha1(std::string_view data) { return one_shot<20>(EVP_sha1(), data); }

std::array<uint8_t, 32> sha256(std::string_view data) { return one_shot<32>(EVP_sha256(), data); }

std::string to_hex(std::span<const uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const uint8_t b : bytes) {
    // High nibble first and lowercase: byte 0xAB gives "ab".
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
  }
  return out;
}

std::string base64(std::span<const uint8_t> bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four output characters per started group of three bytes: 4 bytes reserve 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  // One leftover byte gives two characters and "==", two give three characters and "="; byte 0x4D
  // becomes "TQ==".
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t v = uint32_t{bytes[i]} << 16;
    if (rest == 2) v |= uint32_t{bytes[i + 1]} << 8;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

void random_bytes(std::span<uint8_t> out) {
  while (!out.empty()) {
    // RAND_bytes takes an int length, so larger buffers are filled in chunks of at most INT_MAX
    // bytes.
    const size_t n = out.size() < static_cast<size_t>(INT_MAX) ? out.size() : static_cast<size_t>(INT_MAX);
    if (RAND_bytes(out.data(), static_cast<int>(n)) != 1) crypto_failure("secure random bytes unavailable");
    out = out.subspan(n);
  }
}

}  // namespace forge
