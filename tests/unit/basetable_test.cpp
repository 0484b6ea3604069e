// Pure pieces of the base-table sync: literals, table rules, reading failed statements back and
// the file of uploads in doubt.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "store/get_value.h"
#include "store/ignore_error_tables.h"
#include "store/local_key_list.h"
#include "store/statement_rules.h"
#include "support/scratch_folder.h"
#include "sync/repair_condition.h"
#include "sync/upload_keys_in_doubt.h"

namespace orvik {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Sets only the kind; each test then fills the field that this kind is read from.
DbValue Of(DbKind kind) {
  DbValue v;
  v.kind = kind;
  return v;
}

// Numbers are written with six decimals and no exponent, so 1e20 is spelled out in full. The
// offset of a DateTimeOffset is dropped without converting the clock time.
TEST(GetValueTest, LiteralsOfValuesBuiltByHand) {
  DbValue real = Of(DbKind::Real);
  real.real = -0.25;
  DbValue big = Of(DbKind::Float);
  big.real = 1e20;
  DbValue bytes = Of(DbKind::Bytes);
  bytes.bytes = {'1', ';', '\''};
  DbValue emptyBytes = Of(DbKind::Bytes);
  DbValue offset = Of(DbKind::DateTimeOffset);
  offset.text = "2024-01-05 10:20:30 +08:00";
  DbValue timeOnly = Of(DbKind::DateTime);
  // The date 0001-01-01 marks a value that holds only a time, so no date is printed. The fraction
  // is in nanoseconds: 250'400'000 is cut to 250 milliseconds and printed as .25 without the
  // trailing zero.
  timeOnly.datetime = {1, 1, 1, 9, 5, 3, 250'400'000};
  DbValue subMilli = Of(DbKind::Time);
  // 999'999 nanoseconds is less than one millisecond, so the literal has no fraction at all.
  subMilli.datetime = {1900, 1, 1, 23, 59, 59, 999'999};

  EXPECT_EQ(GetValue(real), "-0.250000");
  EXPECT_EQ(GetValue(big), "100000000000000000000.000000");
  // Bytes become a hex literal, two digits each: 1 is 31, the semicolon 3B and the quote 27.
  EXPECT_EQ(GetValue(bytes), "0x313B27");  // never pasted bare into a statement
  EXPECT_EQ(GetValue(emptyBytes), "0x");
  EXPECT_EQ(GetValue(offset), "'2024-01-05 10:20:30'");
  EXPECT_EQ(GetValue(timeOnly), "'09:05:03.25'");
  EXPECT_EQ(GetValue(subMilli), "'23:59:59'");
  EXPECT_EQ(GetValue(DbValue{}), "NULL");

  DbValue quoted = Of(DbKind::Text);
  // The quotes in this text are data, including the outer ones. Each is doubled and the whole is
  // wrapped once more, so the two at the end become four plus the closing one.
  quoted.text = "'O'Brien''";
  std::string statement = "set F=";
  AppendValue(statement, quoted);
  EXPECT_EQ(statement, "set F='''O''Brien'''''");
}

// Keys are compared as exact literal text: 'B' and 'b' are different keys, and striking 'A' once
// removes both of its entries. Striking a key that is not there, or striking from an empty list,
// changes nothing.
TEST(LocalKeyListTest, StrikesEveryEqualKeyAndLeavesTheRestInOrder) {
  LocalKeyList empty;
  empty.StrikeOut("'A'");
  LocalKeyList keys;
  for (const char* key : {"'A'", "'B'", "'A'", "3", "'b'", "''"}) keys.Add(key);
  for (int i = 0; i < 1000; ++i) keys.Add("'K" + std::to_string(i) + "'");
  keys.StrikeOut("'A'");
  keys.StrikeOut("'Z'");
  keys.StrikeOut("3");
  for (int i = 0; i < 1000; ++i) {
    // Key 7 is spared to show that a single survivor among a thousand struck keys is still found,
    // in its place at the end.
    if (i != 7) keys.StrikeOut("'K" + std::to_string(i) + "'");
  }
  std::vector<std::string> left;
  keys.ForEachLeft([&](std::string_view key) {
    left.emplace_back(key);
    return true;
  });
  EXPECT_THAT(left, ElementsAre("'B'", "'b'", "''", "'K7'"));
  left.clear();
  keys.ForEachLeft([&](std::string_view key) {
    left.emplace_back(key);
    // Returning false stops the walk, so only the first remaining key is seen.
    return false;
  });
  EXPECT_THAT(left, ElementsAre("'B'"));
}

TEST(StatementRulesTest, NamesAreComparedAsTheRulesSay) {
  // Pins the size of the list, so adding or removing a table has to be done here as well.
  EXPECT_EQ(ignoreErrorTables.size(), 105u);
  EXPECT_TRUE(IsIgnoreErrorTable("T_ROOM"));
  EXPECT_TRUE(IsIgnoreErrorTable("T_GoodsRebateByAmountGoodsIds"));
  // The match is case-sensitive: T_ROOM is on the list, T_Room is not.
  EXPECT_FALSE(IsIgnoreErrorTable("T_Room"));
  EXPECT_FALSE(IsIgnoreErrorTable("T_CHECKOUT"));

  EXPECT_TRUE(IsLeftOutColumn("T_CARDTYPE", "F_SupplementShop"));
  EXPECT_FALSE(IsLeftOutColumn("T_CARDTYPE", "F_SUPPLEMENTSHOP"));
  EXPECT_FALSE(IsLeftOutColumn("T_ROOM", "F_NAME"));
  EXPECT_FALSE(IsLeftOutColumn("T_room", "F_URL"));
  EXPECT_TRUE(IsNullOnEmptyColumn("T_CHECKOUTPAYMENT", "F_CLIENTID"));
  // The rule belongs to the pair of table and column: the same column counts in T_CHECKOUTPAYMENT
  // but not here.
  EXPECT_FALSE(IsNullOnEmptyColumn("T_CHECKOUT", "F_CLIENTID"));
  EXPECT_TRUE(IsShopFilteredTable("t_handbrand"));
  EXPECT_FALSE(IsShopFilteredTable("T_WORKER"));
}

// The text is taken from the index up to the separator, or to the end when there is none, and
// trimmed. A negative index counts as 0, and one past the end gives an empty string.
TEST(RepairConditionTest, GetByIndexCutsAndTrims) {
  EXPECT_EQ(getByIndex("  abc) more", ")", 0), "abc");
  EXPECT_EQ(getByIndex("  abc) more", ")", -1), "abc");
  EXPECT_EQ(getByIndex("abc", ")", 1), "bc");
  EXPECT_EQ(getByIndex("abc", ")", 9), "");
}

// Both forms give the same shape, a column list and a value list. For an update the assignments
// are taken apart and regrouped to get there.
TEST(RepairConditionTest, SplitsInsertAndUpdateForms) {
  const std::string insert =
      "同步基础表时插入信息失败： insert into T_WORKER (F_ID,F_NAME,F_CARDID) values('W7','Li','0042') 错误: dup (0042).";
  EXPECT_THAT(analysisSQL(insert, kInsertForm), ElementsAre("F_ID,F_NAME,F_CARDID", "'W7','Li','0042'"));
  const std::string update = "update T_WORKER set F_ID='W7',F_NAME='Li',F_CARDID='0042' where F_ID = 'W7'";
  EXPECT_THAT(analysisSQL(update, kUpdateForm), ElementsAre("F_ID,F_NAME,F_CARDID", "'W7','Li','0042'"));
  // Text without the expected markers still gives two pieces, the second starting at index 6, so a
  // caller cannot take two pieces as proof of a match.
  EXPECT_THAT(analysisSQL("no statement here", kInsertForm), ElementsAre("no statement here", "tement here"));
  EXPECT_THAT(analysisSQL(update, 2), IsEmpty());
}

// A condition is built only when the value is one whole literal: a quoted text with its inner
// quotes doubled, or a plain number with digits on both sides of any point. Anything else gives an
// empty string, which means no condition. The column name is matched without regard to case and
// written as the caller spelled it.
TEST(RepairConditionTest, ConditionOnlyFromCompleteLiterals) {
  const std::vector<std::string> card{"F_CARDID"};
  struct Case {
    std::string text;
    int form;
    std::string condition;
  };
  // Values are split at every comma, even inside quotes: 'W7','a,b','0042' makes four pieces for
  // three columns, and the differing lengths rule out a condition.
  const std::vector<Case> cases{
      {"update T_WORKER set F_ID='W7',F_NAME='Li',F_CARDID='0042' where F_ID = 'W7'", kUpdateForm, "F_CARDID = '0042'"},
      {"insert into T_WORKER (F_ID,f_cardid) values('W7',42)", kInsertForm, "F_CARDID = 42"},
      {"insert into T_WORKER (F_ID,F_NAME) values('W7','O''Neil')", kInsertForm, ""},  // no card column
      {"insert into T_WORKER (F_ID,F_NAME,F_CARDID) values('W7','a,b','0042')", kInsertForm, ""},  // lengths differ
      {"update T_WORKER set F_NAME='a'',F_CARDID=F_CARDID,F_X=''b',F_CARDID='0042' where F_ID = 'W7'", kUpdateForm, ""},
      {"update T_WORKER set F_CARDID='00''42' where F_ID = 'W7'", kUpdateForm, "F_CARDID = '00''42'"},
      {"update T_WORKER set F_CARDID='0042' OR 1=1 where F_ID = 'W7'", kUpdateForm, ""},
      {"update T_WORKER set F_CARDID='' where F_ID = 'W7'", kUpdateForm, "F_CARDID = ''"},
      {"update T_WORKER set F_CARDID='0042''' where F_ID = 'W7'", kUpdateForm, "F_CARDID = '0042'''"},
      {"update T_WORKER set F_CARDID=''0042' where F_ID = 'W7'", kUpdateForm, ""},
      {"update T_WORKER set F_CARDID=' where F_ID = 'W7'", kUpdateForm, ""},
      {"update T_WORKER set F_CARDID=-12.50 where F_ID = 'W7'", kUpdateForm, "F_CARDID = -12.50"},
      {"update T_WORKER set F_CARDID=12. where F_ID = 'W7'", kUpdateForm, ""},
      {"update T_WORKER set F_CARDID=.5 where F_ID = 'W7'", kUpdateForm, ""},
      {"update T_WORKER set F_CARDID=- where F_ID = 'W7'", kUpdateForm, ""},
      {"update T_WORKER set F_CARDID=1e5 where F_ID = 'W7'", kUpdateForm, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(createWhereSQL(card, c.text, c.form), c.condition) << c.text;
  EXPECT_EQ(createWhereSQL({}, cases[0].text, kUpdateForm), "");
  // Several key columns are joined with AND.
  EXPECT_EQ(createWhereSQL({"F_ID", "F_CARDID"}, cases[0].text, kUpdateForm), "F_ID = 'W7' AND F_CARDID = '0042'");
}

// The server's error text can be as long as the statement it quotes: checking a value must not
// need stack in proportion to its length.
TEST(RepairConditionTest, LongValuesAreCheckedWithoutExhaustingTheStack) {
  // 1 << 20 is 1,048,576 characters.
  const std::string text(1 << 20, 'x');
  const std::string literal = "'" + text + "'";
  EXPECT_EQ(createWhereSQL({"F_CARDID"}, "update T_WORKER set F_CARDID=" + literal + " where F_ID = 'W7'", kUpdateForm),
            "F_CARDID = " + literal);
  // Without its closing quote the value can be refused only after all of it has been read, so the
  // failing path is tested at full length too.
  EXPECT_EQ(createWhereSQL({"F_CARDID"}, "update T_WORKER set F_CARDID='" + text + " where F_ID = 'W7'", kUpdateForm),
            "");
}

TEST(UploadKeysInDoubtTest, KeysOutliveACutLineAndGoPerTable) {
  test::ScratchFolder folder(test::ScratchFolder::Enter::Yes);
  EXPECT_TRUE(KeysInDoubt("T_CLIENT").empty()) << "no file, nothing in doubt";
  ASSERT_TRUE(RememberKeysInDoubt("T_CLIENT", {"'C1'", "'O''Hara'"}));
  ASSERT_TRUE(RememberKeysInDoubt("T_CARD", {"7"}));
  // A kill in the middle of an append leaves half a line.
  std::ofstream(kUploadKeysInDoubtFile, std::ios::app) << R"(["T_CLIENT","'C)";
  ASSERT_TRUE(RememberKeysInDoubt("T_CLIENT", {"'C2'", "'C1'"}));
  EXPECT_THAT(KeysInDoubt("T_CLIENT"), ElementsAre("'C1'", "'O''Hara'", "'C2'"));

  ASSERT_TRUE(ForgetKeysInDoubt("T_CLIENT"));
  EXPECT_TRUE(KeysInDoubt("T_CLIENT").empty());
  EXPECT_THAT(KeysInDoubt("T_CARD"), ElementsAre("7")) << "another table's keys stay";
  ASSERT_TRUE(ForgetKeysInDoubt("T_CARD"));
  EXPECT_FALSE(std::filesystem::exists(kUploadKeysInDoubtFile));
}

}  // namespace
}  // namespace orvik
