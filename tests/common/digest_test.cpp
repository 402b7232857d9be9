/*
 * Checks the hashing and encoding helpers. SHA-1, SHA-256 and SHA-512 are held against known
 * digests of "abc". A Sha512 must give one digest however its input is split, and it starts over
 * after each finish. Hex and Base64 output are checked, and random_bytes must really fill a
 * buffer.
 */
#include "common/digest.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Views the string's bytes as unsigned without copying them, so the span is valid only while the
// string's storage lives.
std::span<const uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// One update and one finish give the digest of the whole input; the same object is then reused
// without any reset call.
TEST(Digest, KnownVectors) {
  EXPECT_EQ(forge::to_hex(forge::sha1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(forge::to_hex(forge::sha256("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  forge::Sha512 h;
  h.update(std::string_view("abc"));
  EXPECT_EQ(forge::to_hex(h.finish()),
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
            "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
  // After finishing, the object starts over with an empty input.
  EXPECT_EQ(forge::to_hex(h.finish()),
            "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
            "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e");
}

TEST(Digest, StreamingInPiecesEqualsOneShot) {
  // Several 1 MiB pieces and an odd tail, as a file is read.
  std::string data(3 * 1048576 + 12345, '\0');
  // The bytes vary with their position, so a piece that is lost, doubled or moved changes the
  // digest.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);

  forge::Sha512 whole;
  whole.update(bytes_of(data));
  const auto expected = whole.finish();

  forge::Sha512 pieces;
  // Three full 1 MiB pieces and then a 12345-byte tail, since the size is 3 * 1048576 + 12345.
  for (size_t pos = 0; pos < data.size(); pos += 1048576) {
    pieces.update(bytes_of(std::string_view(data).substr(pos, 1048576)));
  }
  // An empty update must leave the state as it was.
  pieces.update(std::span<const uint8_t>{});
  EXPECT_EQ(pieces.finish(), expected);

  forge::Sha512 tiny;
  // 997 is not a multiple of SHA-512's 128-byte block, so nearly every call leaves a partial block
  // buffered for the next one.
  for (size_t pos = 0; pos < data.size(); pos += 997) tiny.update(std::string_view(data).substr(pos, 997));
  EXPECT_EQ(tiny.finish(), expected);
}

TEST(Digest, HexAndBase64) {
  const uint8_t raw[] = {0x00, 0x0f, 0xa0, 0xff};
  // Hex is lowercase and keeps leading zeros, two digits per byte.
  EXPECT_EQ(forge::to_hex(raw), "000fa0ff");
  EXPECT_EQ(forge::to_hex({}), "");
  // RFC 4648 test vectors, and bytes that use the last two alphabet characters.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xbf", "+/+/"},
  };
  // Padding with '=' is kept: 1 byte gives two '=', 2 bytes give one, and 3 bytes give none.
  for (const auto& [in, out] : cases) EXPECT_EQ(forge::base64(bytes_of(in)), out) << in;
}

TEST(Digest, RandomBytesFillTheBuffer) {
  // Both buffers start zeroed, so a call that wrote nothing would leave them equal and all zero.
  std::vector<uint8_t> a(4096, 0), b(4096, 0);
  forge::random_bytes(a);
  forge::random_bytes(b);
  EXPECT_NE(a, b);
  size_t zeros = 0;
  for (uint8_t x : a) zeros += x == 0;
  EXPECT_LT(zeros, 64u);  // about 16 expected; an unfilled buffer would be all zeros
  // An empty span must be accepted without failing.
  forge::random_bytes(std::span<uint8_t>{});
}

}  // namespace
