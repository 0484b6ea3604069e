// The road of a change: rows changed on the central reference server reach the shop database,
// and the shop's own rows reach the server's store, with nothing scripted.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "central_server.h"
#include "config/settings.h"
#include "core/process_values.h"
#include "fixtures/shop_database.h"
#include "rpc/rpc_conn.h"
#include "store/single_value.h"
#include "support/central_channel.h"
#include "sync/base_table_to_local.h"
#include "sync/base_table_to_server.h"

namespace orvik {
namespace {

using test::EmulatorProcess;

// Joins a real central server, an open channel to it and a shop database, so that a test can
// change rows at one end and look for them at the other.
class ReferenceRoadTest : public ::testing::Test {
 protected:
  // The order matters: the tenant and shop are set before the channel opens, and the client takes
  // its connection from RPCConn, which is loaded only after the channel has been opened.
  void SetUp() override {
    CurTenantCode = "T001";
    CurShopID = "S001";
    server_ = test::StartCentralAndOpenChannel();
    ASSERT_TRUE(server_);
    client_ = std::make_shared<SynBaseTableClient>(RPCConn.load());
    ASSERT_TRUE(db_.Open(emulator_.ConnectionString()));
    // Puts the tables that take part back to -1, so the first synchronisation does not start from
    // a version stored by the fixture.
    Run("update T_SYN_BASETABLE set SYS_CHANGE_VERSION = -1 where F_ISGO = 1");
  }
  void TearDown() override {
    test::CloseChannel();
  }

  // A failed assertion leaves only this helper; the test is marked as failed but goes on with its
  // next line.
  void Run(const std::string& sql) { ASSERT_TRUE(db_.Exec(sql)) << sql; }
  // A failed query gives -1, so it cannot pass for an expected count of 0.
  int64_t Count(const std::string& sql) { return QueryInt64OrZero(db_, sql).value_or(-1); }

  // Declared before the database connection, so the connection is destroyed first and the emulator
  // it talks to goes last.
  EmulatorProcess emulator_{test::ShopDatabaseOptions()};
  std::unique_ptr<central::CentralServer> server_;
  std::shared_ptr<SynBaseTableClient> client_;
  Database db_;
};

TEST_F(ReferenceRoadTest, ACentralChangeReachesTheShop) {
  auto& tables = server_->Store().Tables();
  using Row = nlohmann::ordered_json;
  ASSERT_TRUE(tables.PutRow("T_ROOM", "R1",
                            Row{{"F_ID", "R1"}, {"F_NAME", "大厅"}, {"F_SHOPID", "S001"}, {"F_PRICE", 128.5},
                                {"F_ISUSE", true}, {"F_SORT", 3}, {"F_OPENTIME", "09:30:00"}}));
  ASSERT_TRUE(tables.PutRow("T_ROOM", "R2", Row{{"F_ID", "R2"}, {"F_NAME", "O'Neil"}, {"F_ISUSE", false}}));
  ASSERT_TRUE(tables.PutRow("T_GOODS", "5", Row{{"F_ID", 5}, {"F_NAME", "茶"}, {"F_PRICE", 12}}));
  Run("update T_SYN_BASETABLE set F_ISGO = 0 where F_TABLENAME = 'T_GOODS'");  // stays behind

  SyncAllBaseTableToLocal(db_, client_);
  EXPECT_EQ(Count("select count(*) from T_ROOM where F_ID = 'R1' and F_PRICE = 128.5 and F_ISUSE = 1 and F_SORT = 3"), 1);
  EXPECT_EQ(Count("select count(*) from T_ROOM where F_NAME = 'O''Neil' and F_ISUSE = 0"), 1);
  // The server numbers changes across its tables: R1 is 1, R2 is 2 and the T_GOODS row is 3. The
  // shop stores 2, the newest change of T_ROOM itself.
  EXPECT_EQ(Count("select SYS_CHANGE_VERSION from T_SYN_BASETABLE where F_TABLENAME = 'T_ROOM'"), 2);

  ASSERT_TRUE(tables.PutRow("T_ROOM", "R1", Row{{"F_ID", "R1"}, {"F_NAME", "大厅"}, {"F_PRICE", 148}}));
  ASSERT_TRUE(tables.DeleteRow("T_ROOM", "R2"));
  ASSERT_TRUE(SyncNeedTablesToLocal(db_, client_));
  EXPECT_EQ(Count("select count(*) from T_ROOM where F_ID = 'R1' and F_PRICE = 148"), 1);
  EXPECT_EQ(Count("select count(*) from T_ROOM where F_ID = 'R2'"), 0);
  // The second put of R1 was change 4 and the deletion of R2 change 5, so the deletion moves the
  // stored version too.
  EXPECT_EQ(Count("select SYS_CHANGE_VERSION from T_SYN_BASETABLE where F_TABLENAME = 'T_ROOM'"), 5);
  EXPECT_EQ(Count("select count(*) from T_GOODS"), 0);
}

TEST_F(ReferenceRoadTest, TheShopsRowsReachTheServersStore) {
  Run("insert into T_CLIENT (F_ID, F_NAME, F_MONEY, F_ADDDATE) values ('C1', N'甲', 10.50, '2024-03-01 08:00:00')");
  ASSERT_TRUE(SyncToServer(db_, true, client_));
  Run("update T_CLIENT set F_NAME = N'乙' where F_ID = 'C1'");
  ASSERT_TRUE(SyncToServer(db_, false, client_));

  auto rows = server_->Store().Uploads().Query("T001", "S001", "select F_ID, F_NAME, F_MONEY, F_ADDDATE from T_CLIENT");
  ASSERT_TRUE(rows) << rows.error().message;
  // One row after two uploads shows that the second, sent after the update, changed the stored row
  // instead of adding another.
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0]["F_NAME"], "乙");
  EXPECT_EQ((*rows)[0]["F_MONEY"], 10.5);
  EXPECT_EQ((*rows)[0]["F_ADDDATE"], "2024-03-01 08:00:00");
  // After an upload the shop remembers the database's current change version, from which the next
  // upload can continue.
  EXPECT_EQ(Count("select SYS_CHANGE_VERSION from T_SYN_BASETABLE where F_TABLENAME = 'T_CLIENT'"),
            Count("select CHANGE_TRACKING_CURRENT_VERSION()"));
}

}  // namespace
}  // namespace orvik
