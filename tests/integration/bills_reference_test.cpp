// The central server's reference mode keeps what shops send of their business.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "integration/bills_peers.h"
#include "rpc/auto_id_client.h"
#include "rpc/update_log_client.h"
#include "sync/check_worker_para.h"
#include "sync/checkout_upload.h"
#include "sync/receive_upload.h"
#include "sync/sync_auto_id.h"
#include "sync/sync_logs.h"

namespace orvik {
namespace {

using test::BillPeersTest;

// These tests script no replies, so the server answers by itself and its store can be queried. The
// tenant and shop in the query are the ones BillPeersTest::SetUp assigns.
class ReferenceCentralTest : public BillPeersTest {
 protected:
  // Runs any statement on the central store, including the inserts and updates by which a test
  // changes the chain's side. A failed statement is recorded as a test failure and gives an empty
  // list, so the test goes on.
  std::vector<nlohmann::json> Central(const std::string& sql) {
    auto rows = server_->Store().Uploads().Query("T001", "S001", sql);
    EXPECT_TRUE(rows) << sql << ": " << (rows ? "" : rows.error().message);
    return rows.value_or(std::vector<nlohmann::json>{});
  }
};

TEST_F(ReferenceCentralTest, BillsReceptionsAndTheirRowsAreStoredOnce) {
  AddBills(1, 3);
  Run("insert into T_CONSUME (F_ID, F_RECEIVEID, F_AMOUNT) values ('C1', 'R001', 2), ('C2', 'R002', 1)");
  // A reception without a bill, so the bill upload cannot carry it. It reaches the server through
  // SyncReceiveToServer, which makes four receptions beside three bills.
  Run("insert into T_RECEIVE (F_ID, F_SHOPID) values ('ROPEN', 'S001')");
  Run("insert into T_CONSUME (F_ID, F_RECEIVEID, F_AMOUNT) values ('C3', 'ROPEN', 4)");
  ASSERT_TRUE(SyncCheckOutToServer(db_, *client_));
  ASSERT_TRUE(SyncReceiveToServer(db_, *client_));
  EXPECT_EQ(Central("SELECT F_ID FROM T_CHECKOUT ORDER BY F_ID").size(), 3u);
  EXPECT_EQ(Central("SELECT F_ID FROM T_RECEIVE ORDER BY F_ID").size(), 4u);
  EXPECT_EQ(Central("SELECT F_ID FROM T_CONSUME ORDER BY F_ID").size(), 3u);

  // The open reception is settled meanwhile and loses a consumption: its bill carries both.
  Run("insert into T_CHECKOUT (F_ID, F_SHOPID, F_ISCHECKED) values ('B009', 'S001', 0)");
  Run("update T_RECEIVE set F_CHECKOUTID = 'B009' where F_ID = 'ROPEN'");
  Run("delete from T_CONSUME where F_ID = 'C3'");
  // Only the bill upload runs this time, so the reception's new bill id and the loss of C3 can
  // only have arrived inside B009. C3 was the reception's last consumption, and the empty result
  // shows that its removal travels too, not just rows that exist.
  ASSERT_TRUE(SyncCheckOutToServer(db_, *client_));
  EXPECT_EQ(Central("SELECT F_ID FROM T_CHECKOUT").size(), 4u);
  auto settled = Central("SELECT F_CHECKOUTID FROM T_RECEIVE WHERE F_ID = 'ROPEN'");
  ASSERT_EQ(settled.size(), 1u);
  EXPECT_EQ(settled[0]["F_CHECKOUTID"], "B009");
  EXPECT_TRUE(Central("SELECT F_ID FROM T_CONSUME WHERE F_RECEIVEID = 'ROPEN'").empty());
}

TEST_F(ReferenceCentralTest, LogRowsCountersAndShopParameters) {
  UpdateLogClient log(RPCConn.load());
  AutoIdClient autoId(RPCConn.load());
  // The upload state is left out and so stays NULL, which makes both rows claimable.
  Run("insert into T_UPDATELOG (F_SHOPID, F_TABLENAME, F_KEYID, F_OPERATION, F_DATETIME) values "
      "('S001', 'T_RECEIVE', 'K1', N'开单', GETDATE()), ('S001', 'T_RECEIVE', 'K2', N'结账', GETDATE())");
  SyncLogs(db_, log);
  EXPECT_EQ(Central("SELECT row FROM central_update_log").size(), 2u);
  EXPECT_EQ(Count("select count(*) from T_UPDATELOG"), 0);

  Run("insert into T_AUTOID (F_ID, F_TYPE, F_VALUE, F_SHOPID) values ('BillNo', 1, 40, 'S001')");
  auto remembered = SyncAutoID({}, db_, "S001", autoId);
  ASSERT_EQ(remembered.size(), 1u);
  // The chain knows a counter the shop lacks, and a higher bill number.
  Central("INSERT INTO central_autoid VALUES ('CardNo', 2, 7, 'C', '', 'S001')");
  Central("UPDATE central_autoid SET F_VALUE = 90 WHERE F_ID = 'BillNo'");
  // The local change from 40 to 41 is what triggers the exchange, since counters equal to the
  // remembered list are not sent. The central 90 is higher and replaces 41, and CardNo is added,
  // so two counters are remembered.
  Run("update T_AUTOID set F_VALUE = 41 where F_ID = 'BillNo'");
  remembered = SyncAutoID(remembered, db_, "S001", autoId);
  EXPECT_EQ(remembered.size(), 2u);
  EXPECT_EQ(Count("select F_VALUE from T_AUTOID where F_ID = 'BillNo'"), 90);
  EXPECT_EQ(Count("select F_VALUE from T_AUTOID where F_ID = 'CardNo' and F_SHOPID = 'S001'"), 7);

  // The shop has fewer parameters than there are templates, so the check asks for initialisation
  // and the server records the shop once.
  CheckWorkerPara(db_, "S001", *client_);
  EXPECT_EQ(Central("SELECT shop FROM central_shop_init").size(), 1u);
}

}  // namespace
}  // namespace orvik
