// Minisign public key and signature texts (the update key of the build, the update's signature).
#include <sodium.h>

#include <cstring>

#include "common/digest.hpp"
#include "fuzz_support.hpp"
#include "platform/minisign.hpp"

using namespace forge;
using platform::MinisignPublicKey;
using platform::MinisignSignature;

namespace {

constexpr std::string_view kSignedData = "tolvara forge fuzz data\n";

std::string b64(std::string_view bytes) {
  return base64(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

template <size_t N>
std::string_view bytes_of(const std::array<uint8_t, N>& a) {
  return {reinterpret_cast<const char*>(a.data()), N};
}

// The key every signature of the corpus is made with: its secret half comes from a fixed seed,
// so the seed signatures (see the corpus) are fixed as well.
struct Signer {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  MinisignPublicKey key;
  Signer() {
    if (sodium_init() < 0) fuzz::fail("libsodium");
    unsigned char seed[crypto_sign_SEEDBYTES];
    for (size_t i = 0; i < sizeof seed; ++i) seed[i] = static_cast<unsigned char>(i * 7 + 1);
    crypto_sign_seed_keypair(pk, sk, seed);
    key.key_id = {1, 2, 3, 4, 5, 6, 7, 8};
    std::memcpy(key.key.data(), pk, sizeof pk);
  }
};

const Signer& signer() {
  static const Signer s;
  return s;
}

std::string key_file(const MinisignPublicKey& key) {
  return "untrusted comment: minisign public key\n" + b64("Ed" + std::string(bytes_of(key.key_id)) + std::string(bytes_of(key.key))) + "\n";
}

// The trusted comment's line ends in "\r\n": the reader drops one "\r" before the "\n", so a comment
// that itself ends in "\r" comes back whole.
std::string signature_file(const MinisignSignature& sig) {
  return "untrusted comment: signature\n" +
         b64(std::string(bytes_of(sig.algorithm)) + std::string(bytes_of(sig.key_id)) + std::string(bytes_of(sig.signature))) +
         "\ntrusted comment: " + sig.trusted_comment + "\r\n" + b64(bytes_of(sig.global_signature)) + "\n";
}

bool same_key(const MinisignPublicKey& a, const MinisignPublicKey& b) { return a.key_id == b.key_id && a.key == b.key; }

bool same_signature(const MinisignSignature& a, const MinisignSignature& b) {
  return a.algorithm == b.algorithm && a.key_id == b.key_id && a.signature == b.signature &&
         a.trusted_comment == b.trusted_comment && a.global_signature == b.global_signature;
}

// The signature that the signer makes over the data with this trusted comment.
MinisignSignature genuine(std::string_view comment) {
  MinisignSignature sig;
  sig.algorithm = {'E', 'D'};
  sig.key_id = signer().key.key_id;
  unsigned char hash[64];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(kSignedData.data()), kSignedData.size(),
                     nullptr, 0);
  crypto_sign_detached(sig.signature.data(), nullptr, hash, sizeof hash, signer().sk);
  sig.trusted_comment = std::string(comment);
  std::string global(bytes_of(sig.signature));
  global += comment;
  crypto_sign_detached(sig.global_signature.data(), nullptr, reinterpret_cast<const unsigned char*>(global.data()),
                       global.size(), signer().sk);
  return sig;
}

// The file's lines as the key and signature formats have them: split at "\n", a "\r" before it
// dropped, one final line break allowed.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::as_text(data, size);

  // Base64 is read in its one standard form only.
  if (auto decoded = platform::decode_base64(text))
    fuzz::check(b64(*decoded) == text, "only canonical padded Base64 is read", text);

  // A public key file: two lines, the second the Base64 of "Ed", the key id and the key.
  if (auto key = platform::parse_minisign_public_key(text)) {
    const auto lines = lines_of(text);
    fuzz::check(lines.size() == 2 && lines[0].starts_with("untrusted comment:"), "two lines, a comment first", text);
    fuzz::check(lines[1] == b64("Ed" + std::string(bytes_of(key->key_id)) + std::string(bytes_of(key->key))),
                "the key line holds exactly the key read", text);
    auto again = platform::parse_minisign_public_key(key_file(*key));
    fuzz::check(again && same_key(*again, *key), "the key written anew reads the same");
  }
  // The build setting's form: the whole key file as one line of Base64.
  if (auto key = platform::parse_minisign_public_key_base64(text)) {
    auto file = platform::decode_base64(text);
    fuzz::check(file.has_value(), "the setting is Base64", text);
    auto direct = platform::parse_minisign_public_key(*file);
    fuzz::check(direct && same_key(*direct, *key), "the setting holds a key file", text);
  }

  // A signature file: four lines in their order.
  auto sig = platform::parse_minisign_signature(text);
  if (!sig) return 0;
  const auto lines = lines_of(text);
  fuzz::check(lines.size() == 4 && lines[0].starts_with("untrusted comment:") && lines[2].starts_with("trusted comment: "),
              "four lines: comment, signature, trusted comment, global signature", text);
  fuzz::check(sig->trusted_comment == lines[2].substr(17), "the trusted comment is the third line's text", text);
  fuzz::check(lines[1] == b64(std::string(bytes_of(sig->algorithm)) + std::string(bytes_of(sig->key_id)) +
                                  std::string(bytes_of(sig->signature))),
              "the signature line holds exactly the signature read", text);
  fuzz::check(lines[3] == b64(bytes_of(sig->global_signature)), "the last line holds the global signature", text);
  auto again = platform::parse_minisign_signature(signature_file(*sig));
  fuzz::check(again && same_signature(*again, *sig), "the signature written anew reads the same");

  // Verification: only the signer's own untouched signature over the data passes; any change of
  // the algorithm, the key id, either signature or the trusted comment fails.
  const auto verified = platform::verify_minisign(signer().key, *sig, kSignedData);
  if (verified) {
    fuzz::check(same_signature(*sig, genuine(sig->trusted_comment)), "only a genuine signature verifies", text);
  } else {
    fuzz::check(!same_signature(*sig, genuine(sig->trusted_comment)), "a genuine signature verifies", text);
  }
  fuzz::check(!platform::verify_minisign(signer().key, *sig, std::string(kSignedData) + "x"),
              "a signature never verifies other data", text);
  return 0;
}
