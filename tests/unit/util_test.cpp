// The cipher, value-to-text, record copy and version sums.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "util/copy_data.h"
#include "platform/gbk.h"
#include "util/power_des.h"
#include "util/value_text.h"
#include "util/version_sum.h"

namespace orvik {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// --- cipher ---

TEST(PowerDes, MatchesTheStandardKnownAnswer) {
  const std::string key = "\x13\x34\x57\x79\x9B\xBC\xDF\xF1";
  // The plain block as GBK bytes: four ASCII characters and two Chinese ones.
  const std::string plain = GbkToUtf8("\x01\x23\x45\x67\x89\xAB\xCD\xEF");
  // The cipher takes UTF-8 and works on GBK bytes, so the expected result is reachable only if
  // these eight bytes survive the way there and back.
  ASSERT_EQ(Utf8ToGbk(plain).value(), "\x01\x23\x45\x67\x89\xAB\xCD\xEF");
  EXPECT_EQ(PowerDes::PowerEncryStr(plain, key).value(), "85E813540F0AB405");
  EXPECT_EQ(PowerDes::PowerDecryStr("85E813540F0AB405", key).value(), plain);
  EXPECT_EQ(PowerDes::PowerDecryStr("85e813540f0ab405", key).value(), plain);
}

// Each block of 8 GBK bytes, the last one filled up, becomes 16 hex digits. Nine ASCII characters
// need two blocks and so 32 digits, while empty text gives none.
TEST(PowerDes, RoundTripsAndBlockLengths) {
  struct Case {
    std::string text;
    size_t hexLength;
  };
  const Case cases[] = {
      {"", 0},
      {"s", 16},
      {"12345678", 16},  // exactly one block: no padding block
      {"123456789", 32},
      {"管理员", 16},      // 6 GBK bytes
      {"中文中文", 16},    // 8 GBK bytes (12 in UTF-8 would take two blocks)
      {"中文中文中", 32},  // 10 GBK bytes
      {"p <&>'\"", 16},
      {"pa ss<&>'\"", 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string hex = PowerDes::PowerEncryStr(c.text, "lumen").value();
    EXPECT_EQ(hex.size(), c.hexLength);
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(PowerDes::PowerDecryStr(hex, "lumen").value(), c.text);
  }
}

TEST(PowerDes, EnciphersChineseAsGbk) {
  EXPECT_EQ(Utf8ToGbk("中文").value(), "\xD6\xD0\xCE\xC4");
  EXPECT_EQ(PowerDes::EncryStr("中文", "lumen").value().size(), 8u);
  EXPECT_FALSE(PowerDes::EncryStr("emoji \xF0\x9F\x98\x80", "lumen").has_value());
  // Decoding replaces a bad byte, whereas encoding the emoji above is an error. The literal is
  // split before b, which would otherwise be read as a further digit of the hex escape.
  EXPECT_EQ(GbkToUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
}

TEST(PowerDes, RefusesTextEndingInNul) {
  // The explicit length is needed, as a string built from the bare literal would stop at the NUL.
  Result<std::string> cipher = PowerDes::EncryStr(std::string("ab\0", 3), "lumen");
  ASSERT_FALSE(cipher.has_value());
  EXPECT_EQ(cipher.error().message, "最后一个字符为空");
  EXPECT_FALSE(PowerDes::PowerEncryStr(std::string("\0", 1), "lumen").has_value());
}

// The faults are an odd number of digits, letters outside the hex range, a blank and a dash. Empty
// text is no fault and deciphers to empty text.
TEST(PowerDes, RejectsMalformedHex) {
  for (const char* bad : {"ABC", "ZZ", "0G", "85E813540F0AB40 ", "85E8-3540F0AB405"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(PowerDes::PowerDecryStr(bad, "lumen").has_value());
  }
  EXPECT_EQ(PowerDes::PowerDecryStr("", "lumen").value(), "");
}

// "sa" fills one block of 16 digits. The added "ABCD" is only two bytes, so it is dropped without
// an error.
TEST(PowerDes, IgnoresATrailingPartShortOfABlock) {
  std::string hex = PowerDes::PowerEncryStr("sa", "lumen").value();
  EXPECT_EQ(PowerDes::PowerDecryStr(hex + "ABCD", "lumen").value(), "sa");
}

// "lumen" is filled up with NULs to eight bytes, so the first two variants are the same key, the
// tail lying beyond the eighth byte. The letters n and o, 6E and 6F, differ only in the lowest
// bit, which the cipher leaves out. The "!" alters the sixth byte in more than that bit, so the
// result changes.
TEST(PowerDes, KeyIsItsFirstEightBytesNulExtended) {
  const std::string reference = PowerDes::PowerEncryStr("marlock", "lumen").value();
  for (const std::string& same : {std::string("lumen\0\0\0", 8), std::string("lumen\0\0\0tail", 12),
                                  std::string("lumeo")}) {  // differs in a parity bit only
    EXPECT_EQ(PowerDes::PowerEncryStr("marlock", same).value(), reference);
  }
  EXPECT_NE(PowerDes::PowerEncryStr("marlock", "lumen!").value(), reference);
  EXPECT_EQ(PowerDes::PowerEncryStr("marlock", "12345678").value(),
            PowerDes::PowerEncryStr("marlock", "12345678 and more").value());
  // A wrong key deciphers without failing, to other text.
  EXPECT_NE(PowerDes::PowerDecryStr(reference, "other").value(), "marlock");
}

// --- value to text ---

TEST(String, GivesEachKindOfValueAsText) {
  // The numbers are parsed from text so that each has the kind the JSON reader gives it: 100 is an
  // integer, 100.0 a floating-point value, and both read "100". Small and large values are written
  // out without an exponent. Object keys come out sorted, because plain json stores them that way.
  const std::vector<std::pair<json, std::string>> cases = {
      {nullptr, ""},
      {"text <&>", "text <&>"},
      {true, "true"},
      {false, "false"},
      {json::parse("100"), "100"},
      {json::parse("100.0"), "100"},
      {json::parse("1e2"), "100"},
      {json::parse("0.000001"), "0.000001"},
      {json::parse("1e-7"), "0.0000001"},
      {json::parse("1.5"), "1.5"},
      {json::parse("0.1"), "0.1"},
      {json::parse("1e21"), "1000000000000000000000"},
      {json::parse("-7"), "-7"},
      {json::parse("18446744073709551615"), "18446744073709551615"},
      {json::parse("-9223372036854775808"), "-9223372036854775808"},
      {json::parse(R"({"b":[1,"x"],"a":null})"), R"({"a":null,"b":[1,"x"]})"},
      {json::binary({'h', 'i'}), "hi"},
      {json{{"bad", std::string("\xFF")}}, ""},  // cannot be encoded
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(String(value), text) << value.type_name();
  }
}

// --- record copy ---

TEST(CopyData, MatchesKeysIgnoringCaseAndIgnoresTheRest) {
  // The result keeps the key spelling of desc. A null leaves the old value, so Keep stays true,
  // and an inner object is merged, so Other stays 1.
  json desc = {{"F_ID", 0}, {"F_Name", ""}, {"Keep", true}, {"Inner", {{"Code", ""}, {"Other", 1}}}};
  json input = {{"f_id", 5}, {"F_NAME", "x"}, {"extra", 1}, {"keep", nullptr}, {"inner", {{"code", "c"}}}};
  CopyData(input, desc);
  EXPECT_EQ(desc, (json{{"F_ID", 5}, {"F_Name", "x"}, {"Keep", true}, {"Inner", {{"Code", "c"}, {"Other", 1}}}}));
}

TEST(CopyData, PrefersTheExactKey) {
  json desc = {{"id", 0}, {"ID", 0}};
  CopyData(json{{"ID", 7}}, desc);
  EXPECT_EQ(desc, (json{{"id", 0}, {"ID", 7}}));
  // No key is spelled "Id", so the search ignores case and gives the first match; json sorts
  // capitals before small letters. The result points into desc itself and is not a copy.
  EXPECT_EQ(FindKeyIgnoreCase(desc, "Id"), &desc["ID"]);
  EXPECT_EQ(FindKeyIgnoreCase(desc, "missing"), nullptr);
}

// Fields are filled in the order of the input, which ordered_json keeps. When b does not fit, a
// already holds 1 and c is untouched, so after an error the caller has a partly filled record.
TEST(CopyData, StopsAtTheFirstValueThatDoesNotFit) {
  const std::vector<std::pair<ordered_json, std::string>> misfits = {
      {{{"a", 1}, {"b", "text"}, {"c", 3}}, "b"},
      {{{"a", 1}, {"b", 1.5}, {"c", 3}}, "b"},       // fraction into an integer
      {{{"a", 1}, {"b", {{"x", 1}}}, {"c", 3}}, "b"},  // object into a number
  };
  for (const auto& [input, field] : misfits) {
    ordered_json desc = {{"a", 0}, {"b", 0}, {"c", 0}};
    Result<void> filled = FillFromJson(input, desc);
    ASSERT_FALSE(filled.has_value());
    EXPECT_NE(filled.error().message.find("field " + field), std::string::npos) << filled.error().message;
    EXPECT_EQ(desc, (ordered_json{{"a", 1}, {"b", 0}, {"c", 0}}));
  }
  // An integer may go into a floating-point field, but a negative number does not fit an unsigned
  // one.
  ordered_json real = {{"price", 0.0}, {"count", 0u}};
  EXPECT_TRUE(FillFromJson(ordered_json{{"PRICE", 3}, {"Count", 4}}, real).has_value());
  EXPECT_EQ(real, (ordered_json{{"price", 3.0}, {"count", 4u}}));
  EXPECT_FALSE(FillFromJson(ordered_json{{"count", -1}}, real).has_value());
}

// --- version sums ---

TEST(CreateVersum, WeighsTheFirstVersionRun) {
  struct Case {
    const char* version;
    int count;
    int64_t sum;
  };
  const Case cases[] = {
      {"3.1.1", 3, 3110},
      {"3.10.0", 3, 4000},
      {"4.0.0", 3, 4000},
      {"V2.5 beta", 3, 2500},
      {"12", 3, 12000},
      {"1.2.3.4.5", 3, 1234},
      {"", 3, 0},
      {"abc", 3, 0},
      {"3.1", 1, 31},
      {"3.1.4", 1, 31},
      {"3.1.4.1", 2, 314},
      {"3.1.1", 0, 3110},
      {"3.1.1", 7, 3110},
      {"1..2", 3, 1000},
      // A component beyond 32 bits counts as 2147483647, and the product wraps in 32 bits.
      {"99999999999", 3, -1000},
      {"0.2147483647", 3, -100},
      {"0.0.0.99999999999", 3, 2147483647},
      // Only the sum is 64-bit.
      {"1.1.0.2147483647", 3, 2147484747},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CreateVersum(c.version, ".", c.count), c.sum) << c.version << " count " << c.count;
  }
  EXPECT_EQ(CreateVersum("3-1-1", "-", 3), 3110);
}

// The run starts at the first digit and holds at most four components. A separator with no digit
// after it is left out, so "v3." gives "3", and text without digits gives an empty run.
TEST(CheckVer, FindsTheFirstVersionRun) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"V3.1.1 (build 7)", "3.1.1"}, {"abc", ""}, {"", ""}, {"1.2.3.4.5", "1.2.3.4"}, {"v3.", "3"}, {"x 12 y", "12"},
  };
  for (const auto& [version, run] : cases) EXPECT_EQ(CheckVer(version, "."), run) << version;
}

}  // namespace
}  // namespace orvik
