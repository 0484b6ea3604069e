// The texts bills, receptions and log rows travel in: reception id lists from the server, date
// times and the JSON copy of rows into messages and back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store/rfc3339_text.h"
#include "sync/delete_ids.h"
#include "sync/record_message_copy.h"

namespace orvik {
namespace {

using ::testing::ElementsAre;

// An id is the text between single quotes. Blanks outside the quotes are skipped, a comma inside
// them belongs to the id, and a doubled quote stands for one, so 'O''Brien' gives O'Brien. A bare
// pair of quotes is a list of one empty id, not an empty list.
TEST(DeleteIDsTest, QuotedIdsSeparatedByCommas) {
  struct Case {
    const char* text;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {"'R1'", {"R1"}},
      {"'R1','R2'", {"R1", "R2"}},
      {" 'R1' ,  'R2' ", {"R1", "R2"}},
      {"'O''Brien','x'", {"O'Brien", "x"}},
      {"''", {""}},
      {"'a,b'", {"a,b"}},
  };
  for (const auto& c : cases) {
    auto ids = ParseDeleteIDs(c.text);
    ASSERT_TRUE(ids) << c.text;
    EXPECT_EQ(*ids, c.ids) << c.text;
  }
}

// One bad piece spoils the whole list: 'R1',R2 starts with a good id and still yields nothing, so
// a caller never works on half a list. In the text with 1=1 the doubled quote reads as an escaped
// one, which leaves the id without its closing quote. A text of blanks alone is refused too,
// rather than read as no ids.
TEST(DeleteIDsTest, AnythingElseIsRefusedWhole) {
  for (const char* text : {"R1", "'R1',R2", "'R1',", ",'R1'", "'R1' 'R2'", "'R1", "'R1'') or 1=1 --", " ",
                           "'R1'); delete from T_CHECKOUT; --"}) {
    EXPECT_FALSE(ParseDeleteIDs(text)) << text;
  }
}

// The last number is nanoseconds. 250000000 becomes .25, while 3000000 becomes .003 because
// leading zeros count, and 0 drops the point as well.
TEST(Rfc3339TextTest, FractionWithoutTrailingZerosAndZ) {
  EXPECT_EQ(Rfc3339Text({2024, 5, 1, 9, 30, 0, 0}), "2024-05-01T09:30:00Z");
  EXPECT_EQ(Rfc3339Text({2024, 5, 1, 9, 30, 7, 250000000}), "2024-05-01T09:30:07.25Z");
  EXPECT_EQ(Rfc3339Text({1999, 12, 31, 23, 59, 59, 3000000}), "1999-12-31T23:59:59.003Z");
}

// Most fields carry a value of their own, so a copy that lands in the wrong field shows up here. A
// field renamed on one side only would lose its partner, since the name is what joins them.
TEST(RecordMessageCopyTest, LogRowFillsEveryFieldByNameWithoutCase) {
  SQLUpdateLog row{};
  row.ShopID = "S001";
  row.DbTableName = "T_RECEIVE";
  row.KeyID = "R9";
  row.Operation = "开单";
  row.DateTime = {2024, 3, 2, 8, 5, 9, 120000000};
  row.UserName = "u";
  row.TransmitGroup = "g";
  row.Remark = "r";
  row.ReceiveID = "R9";
  row.CheckOutID = "B1";
  row.HandBrandID = "H1";
  row.ConsumeID = "C1";
  row.ConsumeWorkerID = "CW1";
  row.RoomID = "RM1";
  row.WorkerID = "W1";
  row.IsUpload = 6;
  row.PlatformType = "pc";
  row.OldRoomID = "RM0";
  row.OldReceiveID = "R8";

  const auto msg = UpdateLogMessage(row);
  EXPECT_EQ(msg.shopid(), "S001");
  EXPECT_EQ(msg.dbtablename(), "T_RECEIVE");
  EXPECT_EQ(msg.keyid(), "R9");
  EXPECT_EQ(msg.operation(), "开单");
  // The date travels as text in the same form as above: 120000000 nanoseconds end as .12.
  EXPECT_EQ(msg.datetime(), "2024-03-02T08:05:09.12Z");
  EXPECT_EQ(msg.username(), "u");
  EXPECT_EQ(msg.transmitgroup(), "g");
  EXPECT_EQ(msg.remark(), "r");
  EXPECT_EQ(msg.receiveid(), "R9");
  EXPECT_EQ(msg.checkoutid(), "B1");
  EXPECT_EQ(msg.handbrandid(), "H1");
  EXPECT_EQ(msg.consumeid(), "C1");
  EXPECT_EQ(msg.consumeworkerid(), "CW1");
  EXPECT_EQ(msg.roomid(), "RM1");
  EXPECT_EQ(msg.workerid(), "W1");
  EXPECT_EQ(msg.isupload(), 6);
  EXPECT_EQ(msg.platformtype(), "pc");
  EXPECT_EQ(msg.oldroomid(), "RM0");
  EXPECT_EQ(msg.oldreceiveid(), "R8");
}

// The counter is the record that travels both ways, so each field is checked in the message first
// and again after the way back. A mistake that cancels itself out over the round trip would still
// fail in the first half.
TEST(RecordMessageCopyTest, CounterThereAndBack) {
  SQLAutoID counter{};
  counter.Id = "BillNo";
  counter.AutoIdType = 2;
  counter.Value = 4711;
  counter.Format = "B{0000}";
  counter.Remark = "账单号";
  counter.ShopId = "S001";
  const auto msg = AutoIdMessage(counter);
  EXPECT_EQ(msg.id(), "BillNo");
  EXPECT_EQ(msg.autoidtype(), 2);
  EXPECT_EQ(msg.value(), 4711);
  EXPECT_EQ(msg.format(), "B{0000}");
  EXPECT_EQ(msg.remark(), "账单号");
  EXPECT_EQ(msg.shopid(), "S001");

  const SQLAutoID back = AutoIdRecord(msg);
  EXPECT_EQ(back.Id, "BillNo");
  EXPECT_EQ(back.AutoIdType, 2);
  EXPECT_EQ(back.Value, 4711);
  EXPECT_EQ(back.Format, "B{0000}");
  EXPECT_EQ(back.Remark, "账单号");
  EXPECT_EQ(back.ShopId, "S001");

  // Fields the server left out read as empty or 0.
  autoidproto::AutoIdMsg sparse;
  sparse.set_id("New");
  const SQLAutoID fromSparse = AutoIdRecord(sparse);
  EXPECT_EQ(fromSparse.Id, "New");
  EXPECT_EQ(fromSparse.Value, 0);
  EXPECT_EQ(fromSparse.ShopId, "");
}

}  // namespace
}  // namespace orvik
