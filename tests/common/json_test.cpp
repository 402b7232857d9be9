/*
 * Exercises the json module end to end. `parse` turns text into `Value` trees and rejects anything
 * outside strict JSON. `read` and `read_text` map those trees onto typed records described by
 * `Record` specializations. `to_compact`, `to_pretty`, `quote` and `Writer` turn values back into
 * text. Two local records, Sample and Game, cover required, optional and defaulted members and the
 * array form, while the catalog and install records check nested layouts and round trips. Most
 * tests loop over a table of inputs with expected outcomes, so each failing row is reported with
 * its text, and fault texts are matched only by substring.
 */
#include "common/json.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "catalog/records.hpp"
#include "install/records.hpp"

namespace {

// A record with each kind of member: required, optional, defaulted.
struct Sample {
  std::string name;
  // Required despite the in-class initializer: the Record lists it with `field`, so an object
  // without `count` fails with "missing field `count`", and a negative or fractional number is
  // rejected.
  uint32_t count = 0;
  // Optional: it may be absent or null and then stays empty, yet a second `note` key counts as a
  // duplicate even when both are null.
  std::optional<std::string> note;
  // Listed with `defaulted`, so it may be absent and is then empty, but an explicit null is
  // rejected as an invalid type rather than taken as empty.
  std::vector<std::string> tags;
  std::map<std::string, std::string> extra;
};

// A record whose trailing defaulted members may be left out of the array form.
struct Game {
  std::string gameId;
  // Signed, so a negative playtime such as -5 reads and writes back unchanged.
  int64_t playtimeSeconds = 0;
  // Not defaulted: the object form may omit it and it is then written as null, but the array form
  // must still give it a slot, even if that slot is null.
  std::optional<std::string> lastPlayedAt;
  // The later of two duplicate keys wins, values must be strings, and output keys come out sorted
  // by byte value.
  std::map<std::string, std::string> unlocked;
};

}  // namespace

namespace forge::json {

// The specialization tells read and write how to map Sample onto JSON, and its field order sets
// both the written key order and the array-form positions.
template <>
struct Record<Sample> {
  // Appears in every fault text for this record, for example "expected struct Sample".
  static constexpr std::string_view name = "Sample";
  // Five entries, so the array form of Sample must have exactly five elements, because this record
  // has no trailing-defaults allowance.
  static constexpr auto fields =
      std::make_tuple(field("name", &Sample::name), field("count", &Sample::count), field("note", &Sample::note),
                      defaulted("tags", &Sample::tags), defaulted("extra", &Sample::extra));
};

template <>
struct Record<Game> {
  static constexpr std::string_view name = "Game";
  // Lets the array form stop before trailing defaulted members. Only the last member, `unlocked`,
  // is defaulted, so a Game array may hold three or four elements but never two.
  static constexpr bool trailing_defaults_optional = true;
  static constexpr auto fields =
      std::make_tuple(field("gameId", &Game::gameId), field("playtimeSeconds", &Game::playtimeSeconds),
                      field("lastPlayedAt", &Game::lastPlayedAt), defaulted("unlocked", &Game::unlocked));
};

}  // namespace forge::json

namespace {

using namespace forge;
using json::Number;
using json::Value;

// ---------------------------------------------------------------------------------------------
// parse

TEST(JsonParse, AcceptsOnlyOneValueWithJsonWhiteSpace) {
  struct Case {
    std::string text;
    bool ok;
  };
  // Rows built as std::string(ptr, len) keep their embedded NUL bytes, which a plain literal would
  // cut off. The parser is therefore checked on the full length and not on a C-string prefix.
  const Case cases[] = {
      {"{}", true},
      {" \t\r\n{} \t\r\n", true},
      {"[1, 2]\n", true},
      {"\"x\"", true},
      {"null", true},
      {"\xEF\xBB\xBF{}", false},    // byte-order mark
      {" \xEF\xBB\xBF{}", false},   // not even after white space
      {"{} x", false},              // trailing text
      {"{}{}", false},              // two values
      {"{},", false},
      {"\f{}", false},              // form feed is no JSON white space
      {"\v{}", false},              // nor is a vertical tab
      {"{}\xC2\xA0", false},        // nor a no-break space
      {std::string("{}\0", 3), false},  // nor a NUL byte, which must not end the text early
      {std::string("{}\0junk", 7), false},
      {std::string("[\"a\0\"]", 6), false},
      {"", false},
      {"  ", false},
      {"[1,]", false},
      {"{\"a\":1,}", false},
      {"/* c */ 1", false},         // no comments
      {"01", false},
      {"NaN", false},
      {"1e999", false},             // beyond any double
      {"'x'", false},
  };
  for (const auto& c : cases) {
    const auto r = json::parse(c.text);
    EXPECT_EQ(r.has_value(), c.ok) << "text: " << c.text;
    // Only a rejected text carries an error, so the error is read only when the parse both should
    // fail and did fail.
    if (!c.ok && !r) {
      EXPECT_FALSE(r.error().empty());
    }
  }
}

TEST(JsonParse, RequiresValidUtf8InStrings) {
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {"\"gr\xC3\xBC\xC3\x9F dich\"", true},
      {"\"\xF0\x9F\x98\x80\"", true},                 // four-byte character
      {"\"\\ud83d\\ude00\"", true},                   // escaped surrogate pair
      {"\"\xC3\x28\"", false},                        // bad continuation byte
      {"\"\xC0\xAF\"", false},                        // overlong form
      {"\"\xED\xA0\x80\"", false},                    // UTF-16 surrogate encoded as UTF-8
      {"\"\xF4\x90\x80\x80\"", false},                // above U+10FFFF
      {"\"\xE2\x82\"", false},                        // cut-off sequence
      {"\"\xFF\"", false},
      {"\"\\ud800\"", false},                         // lone surrogate escape
      {"\"a\x01\"", false},                           // raw control character
      {"\"a\nb\"", false},
  };
  // The two escaped rows test that escapes are checked as code points: a pair combines into one
  // character, and a lone high half is refused.
  for (const auto& c : cases) EXPECT_EQ(json::parse(c.text).has_value(), c.ok) << "text: " << c.text;

  // The escaped pair must be stored as one four-byte UTF-8 sequence, the same bytes as the raw
  // four-byte row, and not as two separately encoded halves.
  const auto v = json::parse("\"\\ud83d\\ude00\"");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->as_string(), "\xF0\x9F\x98\x80");
}

TEST(JsonParse, FaultTextsAreShortAndCarryThePosition) {
  struct Case {
    std::string text;
    std::string where;
  };
  const Case cases[] = {
      {"{} x", "line 1, column 4"},
      {"[1,\n  2,\n  @]", "line 3, column 3"},
      {"\xEF\xBB\xBF[]", "line 1, column 1"},
      {"", "line 1, column 1"},
      {std::string("[1]\n \0x", 7), "line 2, column 2"},
      {"{\"a\": \"x\ny\"}", "line 1, column 9"},
  };
  for (const auto& c : cases) {
    const auto r = json::parse(c.text);
    ASSERT_FALSE(r) << c.text;
    // Only the position fragment is fixed, so the wording around it may change freely.
    EXPECT_NE(r.error().find(c.where), std::string::npos) << r.error();
    // Keeps internal exception text out of what users see.
    EXPECT_EQ(r.error().find("json.exception"), std::string::npos) << r.error();
  }

  // The input itself is not echoed back: a fault text stays short however long the string was.
  const std::string long_string = "[\"" + std::string(10000, 'a') + "\x01\"]";
  const auto r = json::parse(long_string);
  ASSERT_FALSE(r);
  EXPECT_LT(r.error().size(), 200u) << r.error();
}

TEST(JsonParse, LimitsNestingTo512Levels) {
  // Builds `depth` opening brackets (or `{"k":` prefixes), a 1, then `depth` closers. For example,
  // depth 2 with '[' gives "[[1]]".
  const auto nested = [](size_t depth, char open, char close) {
    std::string s;
    for (size_t i = 0; i < depth; ++i) s += open == '{' ? "{\"k\":" : "[";
    s += "1";
    for (size_t i = 0; i < depth; ++i) s += close;
    return s;
  };
  // Exactly 512 levels is still accepted for both arrays and objects, so the limit is inclusive.
  EXPECT_TRUE(json::parse(nested(512, '[', ']')));
  EXPECT_TRUE(json::parse(nested(512, '{', '}')));

  const auto deep = json::parse(nested(513, '[', ']'));
  ASSERT_FALSE(deep);
  EXPECT_NE(deep.error().find("512"), std::string::npos) << deep.error();
  // The 513th '[' sits at column 513, so the fault points at the bracket that first goes too deep.
  EXPECT_NE(deep.error().find("column 513"), std::string::npos) << deep.error();
  EXPECT_FALSE(json::parse(nested(513, '{', '}')));

  // Hostile input far beyond the limit fails cleanly instead of exhausting the stack.
  EXPECT_FALSE(json::parse(std::string(1'000'000, '[')));
  EXPECT_FALSE(json::parse(nested(200'000, '[', ']')));
}

// Integers that fit int64 are Int, larger ones up to uint64 max are UInt, and anything beyond
// either range becomes Float. Any fraction or exponent makes a Float even when the value is whole,
// as with 12.0 and 1e3.
TEST(JsonParse, KeepsNumbersInTheirLexicalKind) {
  struct Case {
    std::string text;
    Number::Kind kind;
    int64_t i;
    uint64_t u;
    double d;
  };
  constexpr auto Int = Number::Kind::Int;
  constexpr auto UInt = Number::Kind::UInt;
  constexpr auto Float = Number::Kind::Float;
  const Case cases[] = {
      {"0", Int, 0, 0, 0},
      {"-0", Int, 0, 0, 0},  // the parser takes "-0" as the integer zero
      {"42", Int, 42, 0, 0},
      {"-5", Int, -5, 0, 0},
      {"9223372036854775807", Int, std::numeric_limits<int64_t>::max(), 0, 0},
      {"-9223372036854775808", Int, std::numeric_limits<int64_t>::min(), 0, 0},
      {"9223372036854775808", UInt, 0, 9223372036854775808ull, 0},
      {"18446744073709551615", UInt, 0, std::numeric_limits<uint64_t>::max(), 0},
      {"18446744073709551616", Float, 0, 0, 18446744073709551616.0},
      {"-9223372036854775809", Float, 0, 0, -9223372036854775809.0},
      {"12.0", Float, 0, 0, 12.0},
      {"1e3", Float, 0, 0, 1000.0},
      {"1E-2", Float, 0, 0, 0.01},
  };
  for (const auto& c : cases) {
    const auto v = json::parse(c.text);
    ASSERT_TRUE(v && v->is_number()) << c.text;
    const Number& n = v->as_number();
    EXPECT_EQ(n.kind, c.kind) << c.text;
    // Only the member matching the kind is compared; the others are left unchecked.
    if (c.kind == Int) {
      EXPECT_EQ(n.i, c.i) << c.text;
    }
    if (c.kind == UInt) {
      EXPECT_EQ(n.u, c.u) << c.text;
    }
    if (c.kind == Float) {
      EXPECT_EQ(n.d, c.d) << c.text;
    }
  }

  // Unlike "-0", which is the integer zero, "-0.0" is a Float and keeps its sign bit.
  const auto neg_zero = json::parse("-0.0");
  ASSERT_TRUE(neg_zero);
  EXPECT_EQ(neg_zero->as_number().kind, Float);
  EXPECT_TRUE(std::signbit(neg_zero->as_number().d));
}

TEST(JsonParse, KeepsEveryMemberInOrderDuplicatesIncluded) {
  const auto v = json::parse(R"({"b":1,"a":[true,null,"x"],"b":{"c":2.5}})");
  ASSERT_TRUE(v && v->is_object());
  // Object is an ordered sequence of key/value pairs, not a map, so repeated keys survive at their
  // positions.
  const json::Object& o = v->as_object();
  ASSERT_EQ(o.size(), 3u);
  EXPECT_EQ(o[0].first, "b");
  EXPECT_EQ(o[1].first, "a");
  EXPECT_EQ(o[2].first, "b");
  const json::Array& a = o[1].second.as_array();
  ASSERT_EQ(a.size(), 3u);
  EXPECT_TRUE(a[0].as_bool());
  EXPECT_TRUE(a[1].is_null());
  EXPECT_EQ(a[2].as_string(), "x");
  EXPECT_EQ(o[2].second.as_object()[0].second.as_number().d, 2.5);
}

// ---------------------------------------------------------------------------------------------
// reading typed values

TEST(JsonRead, IntegersAreReadExactly) {
  struct Case {
    std::string text;
    bool u64, u32, i64, i32;  // which readers accept the text
  };
  const Case cases[] = {
      {"0", true, true, true, true},
      {"-0", true, true, true, true},  // reads as the integer 0 everywhere
      {"12", true, true, true, true},
      {"12.0", false, false, false, false},
      {"1e3", false, false, false, false},
      {"-5", false, false, true, true},
      {"4294967295", true, true, true, false},
      {"4294967296", true, false, true, false},
      {"2147483648", true, true, true, false},
      {"-2147483649", false, false, true, false},
      {"9223372036854775807", true, false, true, false},
      {"9223372036854775808", true, false, false, false},  // int64 max + 1
      {"18446744073709551615", true, false, false, false},
      {"18446744073709551616", false, false, false, false},  // 2^64
      {"\"12\"", false, false, false, false},
      {"null", false, false, false, false},
      {"true", false, false, false, false},
  };
  for (const auto& c : cases) {
    const auto v = json::parse(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(json::read<uint64_t>(*v).has_value(), c.u64) << c.text;
    EXPECT_EQ(json::read<uint32_t>(*v).has_value(), c.u32) << c.text;
    EXPECT_EQ(json::read<int64_t>(*v).has_value(), c.i64) << c.text;
    EXPECT_EQ(json::read<int32_t>(*v).has_value(), c.i32) << c.text;
  }
  // read_text parses and reads in one step and returns the same result as read on a parsed Value.
  EXPECT_EQ(json::read_text<uint64_t>("-0").value(), 0u);
  EXPECT_EQ(json::read_text<uint64_t>("18446744073709551615").value(), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(json::read_text<int64_t>("-9223372036854775808").value(), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(json::read_text<uint32_t>("4294967295").value(), 4294967295u);
}

// A row with an empty fault must read successfully. Otherwise the fault must contain the given
// fragment, and unknown keys are skipped however often they repeat or however deeply they nest.
TEST(JsonRead, RecordMembersRequiredOptionalDefaulted) {
  struct Case {
    std::string text;
    std::string fault;  // empty: reads
  };
  const Case cases[] = {
      {R"({"name":"a","count":1})", ""},
      {R"({"name":"a","count":1,"note":null,"tags":[],"extra":{}})", ""},
      {R"({"count":1,"name":"a","note":"n"})", ""},  // any order
      {R"({"count":1})", "missing field `name`"},
      {R"({"name":"a"})", "missing field `count`"},
      {R"({"name":null,"count":1})", "invalid type: null, expected a string"},
      {R"({"name":"a","count":1,"tags":null})", "invalid type: null, expected `tags`"},
      {R"({"name":"a","count":1,"extra":null})", "invalid type: null, expected `extra`"},
      {R"({"name":"a","count":1,"note":5})", "expected a string"},
      {R"({"name":"a","count":-1})", "negative integer"},
      {R"({"name":"a","count":1.5})", "floating point"},
      {R"({"name":"a","count":1,"tags":"x"})", "expected a sequence"},
      {R"({"name":"a","count":1,"name":"b"})", "duplicate field `name`"},
      {R"({"name":"a","count":1,"note":null,"note":null})", "duplicate field `note`"},
      {R"({"name":"a","x":1,"count":1,"x":{"deep":[1,{"y":null}]},"x":"again"})", ""},  // unknown keys, any times
      {R"("a")", "invalid type: a string, expected struct Sample"},
      {R"(null)", "invalid type: null, expected struct Sample"},
  };
  for (const auto& c : cases) {
    const auto r = json::read_text<Sample>(c.text);
    if (c.fault.empty()) {
      EXPECT_TRUE(r) << c.text << ": " << r.error();
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_NE(r.error().find(c.fault), std::string::npos) << c.text << ": " << r.error();
      // Every record fault names the record type, so a caller can tell which struct failed.
      EXPECT_NE(r.error().find("Sample"), std::string::npos) << r.error();
    }
  }

  const auto s = json::read_text<Sample>(R"({"name":"a","count":7,"note":"n","tags":["t"],"extra":{"k":"v"}})");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->name, "a");
  EXPECT_EQ(s->count, 7u);
  EXPECT_EQ(s->note, "n");
  EXPECT_EQ(s->tags, std::vector<std::string>{"t"});
  EXPECT_EQ(s->extra.at("k"), "v");

  // Members left out take their defaults: note stays empty and the two containers come out empty.
  const auto bare = json::read_text<Sample>(R"({"name":"a","count":7})");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->note);
  EXPECT_TRUE(bare->tags.empty());
  EXPECT_TRUE(bare->extra.empty());
}

TEST(JsonRead, ArrayFormOfARecord) {
  struct Case {
    std::string text;
    bool ok;
  };
  // Sample has no trailing-defaults allowance: exactly five elements.
  const Case sample_cases[] = {
      {R"(["a",1,null,[],{}])", true},
      {R"(["a",1,null,[]])", false},
      {R"(["a",1])", false},
      {R"([])", false},
      {R"(["a",1,null,[],{},6])", false},
  };
  // Any element count other than five is rejected, whether shorter or longer.
  for (const auto& c : sample_cases) EXPECT_EQ(json::read_text<Sample>(c.text).has_value(), c.ok) << c.text;

  // Game may leave out its trailing defaulted member, but nothing before it.
  const Case game_cases[] = {
      {R"(["g",5,null,{}])", true},
      {R"(["g",5,null])", true},
      {R"(["g",5])", false},  // `lastPlayedAt` is not defaulted
      {R"([])", false},
      {R"(["g",5,null,{},1])", false},
      {R"(["g",5,null,null])", false},  // a defaulted member given as null
  };
  // The last Game row shows that a defaulted member given as null fails in the array form just as
  // in the object form.
  for (const auto& c : game_cases) EXPECT_EQ(json::read_text<Game>(c.text).has_value(), c.ok) << c.text;

  // Three elements fill gameId, playtimeSeconds and lastPlayedAt in order, and `unlocked` keeps
  // its empty default.
  const auto short_form = json::read_text<Game>(R"(["g",5,"2024-01-01T00:00:00Z"])");
  ASSERT_TRUE(short_form);
  EXPECT_EQ(short_form->gameId, "g");
  EXPECT_EQ(short_form->playtimeSeconds, 5);
  EXPECT_EQ(short_form->lastPlayedAt, "2024-01-01T00:00:00Z");
  EXPECT_TRUE(short_form->unlocked.empty());

  const auto wrong_length = json::read_text<Sample>(R"(["a",1])");
  ASSERT_FALSE(wrong_length);
  // The fault reports the actual element count, here 2.
  EXPECT_NE(wrong_length.error().find("invalid length 2"), std::string::npos) << wrong_length.error();
}

// The later "z" value "3" replaces "2" being overwritten... rather, the later "z" value "3" wins
// over the earlier "1". Output keys sort by byte value: "B" (0x42) before "a" (0x61) before "z",
// and the two-byte "ä" comes last because its first byte is above 0x7F.
TEST(JsonRead, MapsKeepTheLaterDuplicateAndAreWrittenSorted) {
  const auto g = json::read_text<Game>(
      R"({"gameId":"g","playtimeSeconds":-5,"unlocked":{"z":"1","a":"2","z":"3","\u00e4":"4","B":"5"}})");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->playtimeSeconds, -5);
  EXPECT_EQ(g->unlocked.at("z"), "3");
  // `lastPlayedAt` was absent from the input, yet the output writes it as null, so optional
  // members are always written.
  EXPECT_EQ(json::to_compact(*g),
            R"({"gameId":"g","playtimeSeconds":-5,"lastPlayedAt":null,"unlocked":{"B":"5","a":"2","z":"3","ä":"4"}})");
  // A non-string map value is rejected, and so is an array in place of the map object.
  EXPECT_FALSE(json::read_text<Game>(R"({"gameId":"g","playtimeSeconds":1,"unlocked":{"a":1}})"));
  EXPECT_FALSE(json::read_text<Game>(R"({"gameId":"g","playtimeSeconds":1,"unlocked":[]})"));
}

// sizeBytes is set to the uint64 maximum, so the largest unsigned value must survive writing and
// reading back. The empty description checks that empty strings are written as "".
catalog::CatalogCache sample_catalog() {
  catalog::CatalogGame game;
  game.id = "star-drift";
  game.name = "Star Drift";
  game.tagline = "Fliegen";
  game.description = "";
  game.status = "available";
  game.version = "v1.2";
  game.sizeBytes = 18446744073709551615ull;
  game.tags = {"arcade"};
  game.palette = {"#112233", "#445566"};
  game.releaseNotes = {{"v1.2", "2024-05-01", std::nullopt, {"Neu"}}};
  return {"2024-05-02T10:00:00Z", {{game, "https://127.0.0.1/a.zip", std::nullopt}}};
}

TEST(JsonRead, NestedRecordsRoundTripAndOneBadValueRejectsAll) {
  // The pretty text must read back and write out identically, covering nested records, optionals
  // and the large unsigned value.
  const std::string text = json::to_pretty(sample_catalog());
  const auto back = json::read_text<catalog::CatalogCache>(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(json::to_pretty(*back), text);

  // Builds a cache with one game that has every member except sizeBytes and palette, which each
  // call supplies.
  const auto with_game = [&](std::string_view game_members) {
    return std::string(R"({"entries":[{"game":{"id":"g","name":"n","tagline":"t","description":"","status":"available",)"
                       R"("version":"","tags":[],"achievements":[],"releaseNotes":[],)") +
           std::string(game_members) + "}}]}";
  };
  EXPECT_TRUE(json::read_text<catalog::CatalogCache>(with_game(R"("sizeBytes":0,"palette":["a","b"])")));
  EXPECT_FALSE(json::read_text<catalog::CatalogCache>(with_game(R"("sizeBytes":-1,"palette":["a","b"])")));
  EXPECT_FALSE(json::read_text<catalog::CatalogCache>(with_game(R"("sizeBytes":1.5,"palette":["a","b"])")));
  // Palette accepts exactly two elements, so both three and one fail, and a single bad value fails
  // the whole cache.
  EXPECT_FALSE(json::read_text<catalog::CatalogCache>(with_game(R"("sizeBytes":0,"palette":["a","b","c"])")));
  EXPECT_FALSE(json::read_text<catalog::CatalogCache>(with_game(R"("sizeBytes":0,"palette":["a"])")));
  // Leaving out both sizeBytes and palette also fails.
  EXPECT_FALSE(json::read_text<catalog::CatalogCache>(with_game(R"("sizeBytes":0)")));

  // The array form of the whole cache: fetched_at, entries.
  const auto positional = json::read_text<catalog::CatalogCache>(R"([null,[]])");
  ASSERT_TRUE(positional);
  EXPECT_FALSE(positional->fetched_at);
  // `entries` is required: an object giving only fetched_at fails.
  EXPECT_FALSE(json::read_text<catalog::CatalogCache>(R"({"fetched_at":null})"));
}

// ---------------------------------------------------------------------------------------------
// writing

install::Installation installation(std::string id) {
  // Fills gameId, version, installedAt, packFile and runtime in that order, as the layout test
  // shows.
  return {std::move(id), "v1.0", "2024-03-01T12:00:00Z", "sub/game.pck", "3.2.3"};
}

TEST(JsonWrite, InstallationListLayout) {
  // An empty list prints as "[]" with no inner newline. Pretty output indents by two spaces, puts
  // ": " after keys and ends without a trailing newline.
  EXPECT_EQ(json::to_pretty(std::vector<install::Installation>{}), "[]");
  EXPECT_EQ(json::to_pretty(std::vector<install::Installation>{installation("a")}),
            "[\n"
            "  {\n"
            "    \"gameId\": \"a\",\n"
            "    \"version\": \"v1.0\",\n"
            "    \"installedAt\": \"2024-03-01T12:00:00Z\",\n"
            "    \"packFile\": \"sub/game.pck\",\n"
            "    \"runtime\": \"3.2.3\"\n"
            "  }\n"
            "]");
  const std::string two = json::to_pretty(std::vector<install::Installation>{installation("a"), installation("b")});
  // Consecutive elements are separated by "}," followed by a newline and the next "{" at the same
  // indent.
  EXPECT_NE(two.find("\"3.2.3\"\n  },\n  {\n    \"gameId\": \"b\",\n"), std::string::npos) << two;
  EXPECT_EQ(json::to_compact(installation("a")),
            R"({"gameId":"a","version":"v1.0","installedAt":"2024-03-01T12:00:00Z","packFile":"sub/game.pck","runtime":"3.2.3"})");
  EXPECT_EQ(json::to_compact(std::vector<install::Installation>{}), "[]");
}

TEST(JsonWrite, CatalogCacheLayout) {
  // Empty arrays stay inline as "[]", empty optionals are written as null, and keys follow each
  // Record's field order.
  EXPECT_EQ(json::to_pretty(sample_catalog()),
            "{\n"
            "  \"fetched_at\": \"2024-05-02T10:00:00Z\",\n"
            "  \"entries\": [\n"
            "    {\n"
            "      \"game\": {\n"
            "        \"id\": \"star-drift\",\n"
            "        \"name\": \"Star Drift\",\n"
            "        \"tagline\": \"Fliegen\",\n"
            "        \"description\": \"\",\n"
            "        \"status\": \"available\",\n"
            "        \"version\": \"v1.2\",\n"
            "        \"sizeBytes\": 18446744073709551615,\n"
            "        \"tags\": [\n"
            "          \"arcade\"\n"
            "        ],\n"
            "        \"palette\": [\n"
            "          \"#112233\",\n"
            "          \"#445566\"\n"
            "        ],\n"
            "        \"achievements\": [],\n"
            "        \"releaseNotes\": [\n"
            "          {\n"
            "            \"version\": \"v1.2\",\n"
            "            \"date\": \"2024-05-01\",\n"
            "            \"title\": null,\n"
            "            \"items\": [\n"
            "              \"Neu\"\n"
            "            ]\n"
            "          }\n"
            "        ]\n"
            "      },\n"
            "      \"asset_url\": \"https://127.0.0.1/a.zip\",\n"
            "      \"pack\": null\n"
            "    }\n"
            "  ]\n"
            "}");
  // A default-constructed cache still writes both members, with null and [].
  EXPECT_EQ(json::to_pretty(catalog::CatalogCache{}), "{\n  \"fetched_at\": null,\n  \"entries\": []\n}");
}

TEST(JsonWrite, WriterFormsAndRaw) {
  // The same sequence of calls runs on both styles, so only whitespace may differ between the two
  // outputs.
  const auto build = [](json::Writer& w) {
    w.begin_object();
    w.key("a");
    w.begin_array();
    w.integer(-1);
    w.unsigned_integer(18446744073709551615ull);
    w.boolean(false);
    w.null();
    w.begin_object();
    w.end_object();
    w.begin_array();
    w.end_array();
    w.end_array();
    w.key("raw");
    // `raw` inserts its text verbatim: even the pretty writer keeps `{"x":[1,2]}` compact.
    w.raw(R"({"x":[1,2]})");
    w.key("e");
    w.begin_object();
    w.end_object();
    w.end_object();
  };
  // A default-constructed Writer writes the compact style.
  json::Writer compact;
  build(compact);
  EXPECT_EQ(compact.text(), R"({"a":[-1,18446744073709551615,false,null,{},[]],"raw":{"x":[1,2]},"e":{}})");
  json::Writer pretty(json::Writer::Style::Pretty);
  build(pretty);
  EXPECT_EQ(pretty.text(),
            "{\n  \"a\": [\n    -1,\n    18446744073709551615,\n    false,\n    null,\n    {},\n    []\n  ],\n"
            "  \"raw\": {\"x\":[1,2]},\n  \"e\": {}\n}");

  json::Writer top_raw;
  top_raw.begin_array();
  top_raw.raw("1");
  top_raw.raw("\"b\"");
  top_raw.end_array();
  // Raw values receive the same comma separators as ordinary values, and take returns the finished
  // text.
  EXPECT_EQ(top_raw.take(), R"([1,"b"])");
}

TEST(JsonWrite, StringEscapes) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"plain / text", "\"plain / text\""},
      {"\"\\", "\"\\\"\\\\\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {std::string("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
      {"\x7f", "\"\x7f\""},
      {"Gr\xC3\xBC\xC3\x9F\xE2\x82\xAC\xF0\x9F\x98\x80", "\"Gr\xC3\xBC\xC3\x9F\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      {"\xE2\x80\xA8", "\"\xE2\x80\xA8\""},
      // Invalid UTF-8: each maximal bad sequence becomes one U+FFFD.
      {"a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},
      {"\xC3", "\"\xEF\xBF\xBD\""},
      {"\xE2\x82" "x", "\"\xEF\xBF\xBD" "x\""},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xF0\x9F\x98" "\n", "\"\xEF\xBF\xBD\\n\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::quote(c.in), c.out) << c.in;
    // Whatever went in, what comes out is valid JSON.
    EXPECT_TRUE(json::parse(json::quote(c.in))) << c.in;
  }
  // Keys are escaped by the same rules as string values.
  json::Writer w(json::Writer::Style::Pretty);
  w.begin_object();
  w.key("k\"\n");
  w.string("\x01");
  w.end_object();
  EXPECT_EQ(w.text(), "{\n  \"k\\\"\\n\": \"\\u0001\"\n}");
}

TEST(JsonWrite, FloatsRoundTripAndNonFiniteIsNull) {
  const double values[] = {0.0,
                           -0.0,
                           1.0,
                           -2.5,
                           0.1,
                           1.0 / 3.0,
                           100.0,
                           1e15,
                           1e16,
                           1e20,
                           123456.789,
                           9223372036854775808.0,
                           18446744073709551616.0,
                           5e-324,
                           2.2250738585072014e-308,
                           std::numeric_limits<double>::max(),
                           -std::numeric_limits<double>::max(),
                           0.0001,
                           0.00001};
  for (const double d : values) {
    json::Writer w;
    w.floating(d);
    const auto back = json::read_text<double>(w.text());
    ASSERT_TRUE(back) << w.text();
    // Doubles are compared bit for bit so that -0.0 and 0.0 are told apart, since a plain == would
    // treat them as equal.
    EXPECT_EQ(std::bit_cast<uint64_t>(*back), std::bit_cast<uint64_t>(d)) << w.text();
  }
  EXPECT_EQ(json::to_compact(0.5), "0.5");
  // Whole values print without a fraction. Negative zero keeps ".0" because "-0" would parse back
  // as the integer zero and lose its sign.
  EXPECT_EQ(json::to_compact(2.0), "2");
  EXPECT_EQ(json::to_compact(-0.0), "-0.0");
  // NaN and both infinities have no JSON form and are written as null.
  for (const double d : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()})
    EXPECT_EQ(json::to_compact(std::vector<double>{d}), "[null]");
}

}  // namespace
