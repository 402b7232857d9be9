/*
 * Checks parse_uuid, to_string, uuid_v5 and uuid_v4 together. Every accepted spelling of one UUID
 * must parse to a value whose to_string equals the lowercase hyphenated kCanonical, and each near
 * miss must give an empty result. A name-based v5 value must be stable for a given namespace and
 * name. Random v4 values must carry the version and variant bits and round-trip through their text
 * form.
 */
#include "common/uuid.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Lowercase, hyphenated 8-4-4-4-12 form; to_string of every accepted input must equal it exactly.
constexpr const char* kCanonical = "3b6f2e1a-8c4d-4f7a-9e2b-5d1c7a9f0e64";

TEST(ParseUuid, AcceptedForms) {
  const char* accepted[] = {
      "3b6f2e1a-8c4d-4f7a-9e2b-5d1c7a9f0e64",
      "3B6F2E1A-8C4D-4F7A-9E2B-5D1C7A9F0E64",
      "3b6f2e1a8c4d4f7a9e2b5d1c7a9f0e64",
      "3B6F2E1A8C4D4F7A9E2B5D1C7A9F0E64",
      "{3b6f2e1a-8c4d-4f7a-9e2b-5d1c7a9f0e64}",
      "{3B6F2E1A-8C4D-4F7A-9E2B-5D1C7A9F0E64}",
      "urn:uuid:3b6f2e1a-8c4d-4f7a-9e2b-5d1c7a9f0e64",
      "URN:UUID:3B6F2E1A-8C4D-4F7A-9E2B-5D1C7A9F0E64",
      "Urn:Uuid:3b6f2E1a-8c4d-4f7a-9e2b-5d1c7a9f0e64",
  };
  for (const char* text : accepted) {
    const auto u = forge::parse_uuid(text);
    ASSERT_TRUE(u) << text;
    EXPECT_EQ(forge::to_string(*u), kCanonical) << text;
  }
}

TEST(ParseUuid, RejectedNearMisses) {
  const char* rejected[] = {
      "",
      "3b6f2e1a-8c4d-4f7a-9e2b-5d1c7a9f0e6",      // one digit short
      "3b6f2e1a-8c4d-4f7a-9e2b-5d1c7a9f0e645",    // one digit too many
      "3b6f2e1a8-c4d-4f7a-9e2b-5d1c7a9f0e64",     // hyphen one place off
      "3b6f2e1a-8c4d4-f7a-9e2b-5d1c7a9f0e64",
      "3b6f2e1a-8c4d-4f7a-9e2b5d1c7a9f0e64-",
      "3b6f2e1a-8c4d-4f7a-9e2b-5d1c7a9f0e6g",     // not a hex digit
      "3b6f2e1a_8c4d_4f7a_9e2b_5d1c7a9f0e64",
      "{3b6f2e1a8c4d4f7a9e2b5d1c7a9f0e64}",       // braces without hyphens
      "{3b6f2e1a-8c4d-4f7a-9e2b-5d1c7a9f0e64",
      "3b6f2e1a-8c4d-4f7a-9e2b-5d1c7a9f0e64}",
      "(3b6f2e1a-8c4d-4f7a-9e2b-5d1c7a9f0e64)",
      "urn:uuid:3b6f2e1a8c4d4f7a9e2b5d1c7a9f0e64",  // urn without hyphens
      "urn:uuid:{3b6f2e1a-8c4d-4f7a-9e2b-5d1c7a9f0e64}",
      "uuid:3b6f2e1a-8c4d-4f7a-9e2b-5d1c7a9f0e64",
      "urn:uuld:3b6f2e1a-8c4d-4f7a-9e2b-5d1c7a9f0e64",
      " 3b6f2e1a-8c4d-4f7a-9e2b-5d1c7a9f0e64",
      "3b6f2e1a-8c4d-4f7a-9e2b-5d1c7a9f0e64 ",
      "+b6f2e1a-8c4d-4f7a-9e2b-5d1c7a9f0e64",
  };
  for (const char* text : rejected) {
    EXPECT_FALSE(forge::parse_uuid(text)) << text;
  }
}

TEST(UuidV5, KnownValueOfTheImportNamespace) {
  const auto ns = forge::parse_uuid(kCanonical);
  ASSERT_TRUE(ns);
  // Calling again with the same namespace and name must give the same id, and a different name a
  // different one.
  const auto id = forge::uuid_v5(*ns, "tolvara-import:demo-game");
  EXPECT_EQ(forge::to_string(id), "76fcfeb2-dea1-5929-b861-e546df8be71e");
  EXPECT_EQ(forge::uuid_v5(*ns, "tolvara-import:demo-game"), id);
  EXPECT_NE(forge::uuid_v5(*ns, "tolvara-import:other-game"), id);
}

TEST(UuidV4, VersionAndVariantBitsAndFreshValues) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const auto u = forge::uuid_v4();
    // The high nibble of byte 6 is the version, 4; the top two bits of byte 8 are the variant,
    // binary 10, which the mask 0xC0 isolates and 0x80 matches.
    EXPECT_EQ(u.bytes[6] >> 4, 4);
    EXPECT_EQ(u.bytes[8] & 0xC0, 0x80);
    const std::string text = forge::to_string(u);
    // Character 14 is the first hex digit of the third group, the text form of the version nibble.
    EXPECT_EQ(text[14], '4');
    EXPECT_EQ(forge::parse_uuid(text), u);
    seen.insert(text);
  }
  // A set drops duplicates, so any repeated value among the 64 would shrink its size.
  EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
