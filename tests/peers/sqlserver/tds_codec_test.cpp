// The emulator's value codecs: decimals, dates and times, code pages, parameter declarations.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tds_decimal.h"
#include "tds_param_declarations.h"
#include "tds_temporal.h"
#include "tds_text_codec.h"

namespace emu {
namespace {

// Each text is parsed at a scale and formatted back at the same scale, so one string checks both
// directions. Rounding works on the magnitude: at scale 2, 12.345 gives 12.35 and -0.005 gives
// -0.01, while a zero result carries no sign. The limit of 38 digits counts the scale and applies
// after rounding, so a run of nines ending in .95 is refused at scale 1 because the carry makes it
// too long.
TEST(TdsCodecTest, DecimalsRoundHalfAwayFromZeroAndRefuseWhatDoesNotFit) {
  struct Case {
    const char* text;
    int scale;
    std::optional<std::string> expected;
  } cases[] = {
      {"12.345", 2, "12.35"},
      {"-0.005", 2, "-0.01"},
      {"0.004", 2, "0.00"},
      {"-0.0", 1, "0.0"},
      {".5", 1, "0.5"},
      {"+7", 3, "7.000"},
      {"99999999999999999999999999999999999999", 0, "99999999999999999999999999999999999999"},
      {"100000000000000000000000000000000000000", 0, std::nullopt},
      {"9999999999999999999999999999999999999.95", 1, std::nullopt},
      {"1e5", 0, std::nullopt},
      {"abc", 2, std::nullopt},
      {"", 2, std::nullopt},
      {"-", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = ParseDecimal(c.text, c.scale);
    // A refused text becomes nullopt, so this one comparison covers both refusal and value.
    EXPECT_EQ(parsed ? std::optional(FormatDecimal(*parsed, c.scale)) : std::nullopt, c.expected) << c.text;
  }
}

// Missing parts get defaults: a date alone is midnight, a time alone falls on 0001-01-01. The
// fraction is padded or cut to seven digits, never rounded: .123456789 stays .1234567. An offset
// of -05:30 is -(5 * 60 + 30) = -330 minutes and leaves the clock time as written.
TEST(TdsCodecTest, TemporalTextsParseToDaysTicksAndOffsets) {
  struct Case {
    const char* text;
    std::optional<std::string> date;  // formatted back; nothing when refused
    std::string time;
    int offset;
  } cases[] = {
      {"2024-02-29 23:59:59.9999999", "2024-02-29", "23:59:59.9999999", 0},
      {"2024-01-05T10:20:30.12", "2024-01-05", "10:20:30.1200000", 0},
      {"2024-01-05 10:20:30.1234567 -05:30", "2024-01-05", "10:20:30.1234567", -330},
      {"0001-01-01", "0001-01-01", "00:00:00.0000000", 0},
      {"9999-12-31 23:59", "9999-12-31", "23:59:00.0000000", 0},
      {"10:20:30.123456789", "0001-01-01", "10:20:30.1234567", 0},
      {"2023-02-29", std::nullopt, "", 0},
      {"2024-13-01", std::nullopt, "", 0},
      {"24:00:00", std::nullopt, "", 0},
      {"2024-01-05 10:20 +15:00", std::nullopt, "", 0},
      {"yesterday", std::nullopt, "", 0},
  };
  for (const auto& c : cases) {
    auto t = ParseTemporal(c.text);
    // This must be an ASSERT: once it holds, a parsed value implies that c.date is set, and the
    // dereference below relies on that.
    ASSERT_EQ(t.has_value(), c.date.has_value()) << c.text;
    if (!t) continue;
    EXPECT_EQ(FormatDate(t->days), *c.date) << c.text;
    EXPECT_EQ(FormatTime(t->ticks, 7), c.time) << c.text;
    EXPECT_EQ(t->offsetMinutes, c.offset) << c.text;
  }
}

TEST(TdsCodecTest, CodePage936KeepsChineseAndMarksWhatItCannotHold) {
  // The snowman and the stray byte each turn into one question mark, and the way back cannot
  // restore them.
  std::string gbk = Utf8ToCodePage("中文 abc ☃ \xFF", "CP936");
  EXPECT_EQ(gbk, std::string("\xD6\xD0\xCE\xC4 abc ? ?"));
  EXPECT_EQ(CodePageToUtf8(gbk, "CP936"), "中文 abc ? ?");
  EXPECT_EQ(CodePageToUtf8("ok\x81", "CP936"), "ok\xEF\xBF\xBD");  // a lead byte cut off
  EXPECT_EQ(CodePageOf(kServerCollation), std::string("CP936"));
}

TEST(TdsCodecTest, Utf16CarriesSupplementaryCharactersAndRepairsBrokenInput) {
  // The explicit length of 6 is needed because the expected bytes contain zeros, where a plain C
  // string would end.
  EXPECT_EQ(Utf8ToUtf16Le("a😀"), std::string("a\0\x3D\xD8\x00\xDE", 6));
  EXPECT_EQ(Utf16LeToUtf8(std::string("a\0\x3D\xD8\x00\xDE", 6)), "a😀");
  // The literal is split because a hex escape would otherwise take the b as a further digit.
  EXPECT_EQ(Utf16LeToUtf8(std::string("\x3D\xD8" "b\0", 4)), "\xEF\xBF\xBD" "b");  // lone surrogate
  EXPECT_EQ(Utf8ToUtf16Le("\xE4\xB8"), std::string("\xFD\xFF\xFD\xFF", 4));     // cut sequence
}

// Types come back in lower case with their defaults filled in: DATETIME2 gets scale 7 and
// float(24) becomes real.
TEST(TdsCodecTest, ParameterDeclarationsGiveNamesAndTypes) {
  auto declared = ParseParamDeclarations("@P1 NVARCHAR(6),@P2 INT, @P3 decimal(10, 2) OUTPUT,@P4 varchar(max),@P5 DATETIME2,@P6 float(24)");
  ASSERT_TRUE(declared);
  ASSERT_EQ(declared->size(), 6u);
  EXPECT_EQ((*declared)[0].name, "@P1");
  EXPECT_EQ(TypeText((*declared)[0].type), "nvarchar(6)");
  EXPECT_EQ(TypeText((*declared)[1].type), "int");
  EXPECT_EQ(TypeText((*declared)[2].type), "decimal(10,2)");
  EXPECT_EQ(TypeText((*declared)[3].type), "varchar(max)");
  EXPECT_EQ(TypeText((*declared)[4].type), "datetime2(7)");
  EXPECT_EQ(TypeText((*declared)[5].type), "real");
  // An empty declaration is a valid empty list, unlike the trailing comma below, which is refused.
  EXPECT_TRUE(ParseParamDeclarations("")->empty());
  for (const char* bad : {"P1 int", "@P1 frobnicate", "@P1 decimal(50)", "@P1 char(max)", "@P1 int,"}) {
    EXPECT_FALSE(ParseParamDeclarations(bad)) << bad;
  }
}

}  // namespace
}  // namespace emu
