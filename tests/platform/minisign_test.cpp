/*
 * Tests the minisign layer with keys and signatures made by the signing helpers in the test
 * support. A public key is parsed from its base64 text and a signature file is parsed into its
 * parts. verify_minisign then checks both against the data. Each fixture makes two separate keys,
 * so a signature by one can be checked against the other, and failures are compared by their exact
 * error text. A separate test holds the base64 decoder to its alphabet and padding.
 */
#include "platform/minisign.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/temp_dir.hpp"
#include "support/update_signing.hpp"

namespace forge::test {
namespace {

using platform::parse_minisign_public_key_base64;
using platform::parse_minisign_signature;
using platform::verify_minisign;

// Members are initialised in declaration order, so dir exists before both keys are made in its
// subfolders "a" and "b".
class MinisignTest : public testing::Test {
 protected:
  TempDir dir;
  SigningKey key = make_signing_key(dir / "a");
  SigningKey other = make_signing_key(dir / "b");
};

TEST_F(MinisignTest, VerifiesWhatTheToolSigned) {
  auto pk = parse_minisign_public_key_base64(key.public_base64);
  ASSERT_TRUE(pk) << pk.error();
  // The key id printed in the file's own comment (the tool prints it without leading zeros).
  std::string id = platform::minisign_key_id_hex(pk->key_id);
  // Strips leading zeros but always keeps at least one digit, because the min caps the cut at
  // size()-1. For example, "00000000000012ab" becomes "12ab".
  id.erase(0, std::min(id.find_first_not_of('0'), id.size() - 1));
  EXPECT_NE(read_file(key.public_file).find("public key " + id + "\n"), std::string::npos) << id;
  // The usual key text is 152 characters; an id with leading zeros makes the comment, and so the text, shorter.
  if (id.size() == 16) {
    EXPECT_EQ(key.public_base64.size(), 152u);
  }

  // The explicit length 13 keeps the embedded NUL byte, which the plain C-string constructor would
  // stop at, so verification runs over binary data.
  const std::string data = std::string("package\0bytes", 13);
  auto sig = parse_minisign_signature(sign_bytes(key, data, "timestamp:1\tfile:pkg\tversion:0.3.0"));
  ASSERT_TRUE(sig) << sig.error();
  EXPECT_EQ(sig->trusted_comment, "timestamp:1\tfile:pkg\tversion:0.3.0");
  EXPECT_TRUE(verify_minisign(*pk, *sig, data));
}

TEST_F(MinisignTest, RejectsWhatDoesNotMatch) {
  // Dereferenced without a check, since the test above asserts that this key parses.
  auto pk = *parse_minisign_public_key_base64(key.public_base64);
  const std::string data = "the real package";
  const std::string good = sign_bytes(key, data, "version:0.3.0");

  // Only the case of the last letter differs, so a one-byte change in the data is enough to fail.
  EXPECT_EQ(verify_minisign(pk, *parse_minisign_signature(good), "the real packagE").error(),
            "the data does not match its signature");

  auto by_other = *parse_minisign_signature(sign_bytes(other, data, "version:0.3.0"));
  auto other_pk = *parse_minisign_public_key_base64(other.public_base64);
  // A signature by the other key is refused by its key id, and the message names both ids in the
  // hex form minisign_key_id_hex gives.
  EXPECT_EQ(verify_minisign(pk, by_other, data).error(),
            "signed with key " + platform::minisign_key_id_hex(other_pk.key_id) + ", expected key " +
                platform::minisign_key_id_hex(pk.key_id));

  // A trusted comment changed after signing breaks the global signature.
  std::string edited = good;
  // The replacement has the same length (13 characters), so only the comment text changes and the
  // data signature still holds.
  edited.replace(edited.find("version:0.3.0"), 13, "version:9.9.9");
  EXPECT_EQ(verify_minisign(pk, *parse_minisign_signature(edited), data).error(),
            "the trusted comment does not match its signature");

  // The fourth argument asks the helper for the legacy form. Parsing it succeeds, but verification
  // refuses it.
  auto legacy = *parse_minisign_signature(sign_bytes(key, data, "version:0.3.0", true));
  EXPECT_EQ(verify_minisign(pk, legacy, data).error(), "legacy signatures over the raw file are not accepted");
}

TEST_F(MinisignTest, MalformedKeysAndSignatures) {
  const std::string pub_text = read_file(key.public_file);
  // The inputs in turn: empty text, characters outside base64, a key text one character short,
  // decoded text with no key line, an extra trailing line, a key line of only four base64
  // characters, and a first line that is not an untrusted comment.
  for (const std::string& bad : {std::string(""), std::string("not base64!"), key.public_base64.substr(0, key.public_base64.size() - 1),
                                 base64_text("untrusted comment: x\n"), base64_text(pub_text + "extra line\n"),
                                 base64_text("untrusted comment: x\nRWQ=\n"), base64_text("comment\n" + pub_text.substr(pub_text.find('\n') + 1))}) {
    EXPECT_FALSE(parse_minisign_public_key_base64(bad)) << bad;
  }
  const std::string good = sign_bytes(key, "x", "version:1.0.0");
  EXPECT_TRUE(parse_minisign_signature(good));
  std::string crlf;
  // Turns every line end into CRLF. The parser must accept these as well.
  for (char c : good) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_TRUE(parse_minisign_signature(crlf));
  // rfind starting at size()-2 skips the final newline and finds the end of the line before it.
  // Cutting there drops the whole last line but keeps a trailing newline.
  EXPECT_FALSE(parse_minisign_signature(good.substr(0, good.rfind('\n', good.size() - 2) + 1)));
  EXPECT_FALSE(parse_minisign_signature(""));
  std::string broken = good;
  // Puts '*', which is outside the base64 alphabet, into the third character of the second line.
  broken[broken.find('\n') + 3] = '*';
  EXPECT_FALSE(parse_minisign_signature(broken));
}

// decode_base64 refuses "QR==" because R leaves bits set that its single byte cannot hold. It also
// refuses "QQ=" for incomplete padding, padding followed by more data, and any blank or newline.
TEST(Base64, OnlyTheAlphabetAndPadding) {
  EXPECT_EQ(platform::decode_base64("QUJD"), "ABC");
  EXPECT_EQ(platform::decode_base64("QQ=="), "A");
  // libsodium alone takes these high bytes for letters ("\xB3\x8B\xA8\xA8" as "////").
  for (std::string_view bad : {"QUJ\xB3", "\xB3\x8B\xA8\xA8", "QR==", "QQ=", "QQ==QQ==", "QU JD", "QUJD\n"})
    EXPECT_FALSE(platform::decode_base64(bad)) << bad;
}

}  // namespace
}  // namespace forge::test
