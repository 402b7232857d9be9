/*
 * Parses minisign public key and signature files into fixed byte arrays and verifies signatures
 * with libsodium. Text is cut into lines by split_lines, and each Base64 line goes through
 * decode_base64 and an exact length check before copy_bytes slices it into fields. verify_minisign
 * first makes sure libsodium is ready, which sodium_ready does once per process. It then checks
 * the algorithm, the key id, the global signature and the data signature in that order and stops
 * at the first failure.
 */
#include "platform/minisign.hpp"

#include <fmt/core.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace forge::platform {

namespace {

// A function-local static runs sodium_init once, even with callers on several threads. sodium_init
// returns 0 or 1 on success and -1 on failure, so only a negative result counts as failure.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Splits into lines at "\n", dropping one "\r" before it; one final line break is allowed.
std::vector<std::string_view> split_lines(std::string_view text) {
  // With "a\nb\n" the loop stops once the text is empty, giving ["a","b"]. With "a\n\nb" it keeps
  // the blank line and gives three lines. A second trailing line break adds an empty line, so the
  // callers' exact line counts reject it.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// The caller must first make sure that bytes holds at least offset + N bytes; both parsers check
// the decoded length before they copy.
template <size_t N>
void copy_bytes(std::array<uint8_t, N>& out, std::string_view bytes, size_t offset) {
  std::memcpy(out.data(), bytes.data() + offset, N);
}

bool is_base64_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
}

// Only the start of the first line is checked; the untrusted comment text that follows is ignored.
constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

}  // namespace

std::expected<std::string, std::string> decode_base64(std::string_view text) {
  if (!sodium_ready()) return std::unexpected(std::string("libsodium could not be initialised"));
  // libsodium 1.0.18 reads some bytes above 0x7F as letters of the alphabet: only the alphabet
  // and the padding may reach it.
  if (!std::all_of(text.begin(), text.end(), is_base64_char)) return std::unexpected(std::string("not valid Base64"));
  // Three bytes for every four characters, plus slack. A 56-character key line gets 45 bytes here
  // and decodes to 42.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  const char* end = nullptr;
  // A nonzero result or an unconsumed tail both reject the text, so trailing characters after
  // valid Base64 are errors rather than being ignored.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::unexpected(std::string("not valid Base64"));
  out.resize(len);
  return out;
}

std::string minisign_key_id_hex(std::span<const uint8_t, 8> key_id) {
  std::string out;
  // Indexes run from 7 down to 0, so the last byte is printed first. The bytes 01 02 03 04 05 06
  // 07 08 print as "0807060504030201".
  for (size_t i = 8; i-- > 0;) out += fmt::format("{:02X}", key_id[i]);
  return out;
}

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view file_text) {
  const auto lines = split_lines(file_text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted))
    return std::unexpected(std::string("not a minisign public key file"));
  auto bytes = decode_base64(lines[1]);
  if (!bytes) return std::unexpected("public key line is " + bytes.error());
  // 42 bytes are 2 for "Ed", 8 for the key id and 32 for the Ed25519 key; key id and key are
  // copied from offsets 2 and 10.
  if (bytes->size() != 42) return std::unexpected(std::string("public key line has the wrong length"));
  if (bytes->substr(0, 2) != "Ed") return std::unexpected(std::string("public key is not an Ed25519 key"));
  MinisignPublicKey key;
  copy_bytes(key.key_id, *bytes, 2);
  copy_bytes(key.key, *bytes, 10);
  return key;
}

// The Base64 encodes the whole public key file, both lines, which is then parsed as file text.
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key_base64(std::string_view base64) {
  auto text = decode_base64(base64);
  if (!text) return std::unexpected(text.error());
  return parse_minisign_public_key(*text);
}

std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view file_text) {
  const auto lines = split_lines(file_text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return std::unexpected(std::string("not a minisign signature file"));
  auto sig = decode_base64(lines[1]);
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature, at offsets 0, 2
  // and 10.
  if (!sig || sig->size() != 74) return std::unexpected(std::string("malformed signature line"));
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != 64) return std::unexpected(std::string("malformed global signature line"));
  MinisignSignature out;
  copy_bytes(out.algorithm, *sig, 0);
  copy_bytes(out.key_id, *sig, 2);
  copy_bytes(out.signature, *sig, 10);
  // The comment keeps every byte after "trusted comment: ", because the global signature covers it
  // exactly.
  out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  copy_bytes(out.global_signature, *global, 0);
  return out;
}

std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& sig,
                                                 std::string_view data) {
  if (!sodium_ready()) return std::unexpected(std::string("libsodium could not be initialised"));
  // "Ed" marks a signature over the raw data and is refused outright; only "ED", a signature over
  // the hash, continues.
  if (sig.algorithm[0] == 'E' && sig.algorithm[1] == 'd')
    return std::unexpected(std::string("legacy signatures over the raw file are not accepted"));
  if (sig.algorithm[0] != 'E' || sig.algorithm[1] != 'D')
    return std::unexpected(std::string("unknown signature algorithm"));
  if (sig.key_id != key.key_id)
    return std::unexpected(fmt::format("signed with key {}, expected key {}", minisign_key_id_hex(sig.key_id),
                                       minisign_key_id_hex(key.key_id)));

  // The global message is the 64 signature bytes followed directly by the trusted comment text,
  // with no separator.
  std::string global_message(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  global_message += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global_message.data()),
                                  global_message.size(), key.key.data()) != 0)
    return std::unexpected(std::string("the trusted comment does not match its signature"));

  std::array<unsigned char, 64> hash{};
  crypto_generichash_state state;
  // crypto_generichash is BLAKE2b; with no key and a 64-byte output it gives the BLAKE2b-512 hash
  // that "ED" signatures cover.
  crypto_generichash_init(&state, nullptr, 0, hash.size());
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  crypto_generichash_final(&state, hash.data(), hash.size());
  if (crypto_sign_verify_detached(sig.signature.data(), hash.data(), hash.size(), key.key.data()) != 0)
    return std::unexpected(std::string("the data does not match its signature"));
  return {};
}

}  // namespace forge::platform
