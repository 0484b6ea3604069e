// The two roads of a change with the agent as a process and the central server answering from
// its own store: a first start copies whole tables both ways, a room price changed centrally
// reaches the shop, and a settled bill reaches the central server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent_shop.h"
#include "store/single_value.h"

namespace orvik {
namespace {

using Row = nlohmann::ordered_json;

class AgentRoads : public ::testing::Test {
 protected:
  // The shop has never synchronised its download tables, so the versions it holds are the
  // central server's own from the first start on.
  explicit AgentRoads(test::AgentShopOptions options = {}) : shop_(FirstStart(std::move(options))) {}
  static test::AgentShopOptions FirstStart(test::AgentShopOptions options) {
    options.extraSql = "UPDATE T_SYN_BASETABLE SET SYS_CHANGE_VERSION = -1 WHERE F_ISGO = 1\n" + options.extraSql;
    return options;
  }

  int64_t Shop(const std::string& sql) {
    auto value = QueryInt64OrZero(shop_.ShopDb(), sql);
    EXPECT_TRUE(value) << sql << ": " << (value ? "" : value.error().message);
    return value.value_or(-1);
  }
  std::vector<nlohmann::json> Central(const std::string& sql) {
    auto rows = shop_.Central().Store().Uploads().Query("T088", "S001", sql);
    return rows.value_or(std::vector<nlohmann::json>{});
  }
  int64_t PutRoom(const std::string& id, const std::string& name, double price) {
    return shop_.Central()
        .Store()
        .Tables()
        .PutRow("T_ROOM", id, Row{{"F_ID", id}, {"F_NAME", name}, {"F_SHOPID", "S001"}, {"F_PRICE", price}})
        .value();
  }
  // Waits for the first runs of the base-table family.
  bool FirstRunsDone(test::ChildProcess& agent) {
    return shop_.WaitForLog(agent, "----------同步定时任务已开启 耗时:");
  }

  test::AgentShop shop_;
};

class AgentFirstStart : public AgentRoads {
 protected:
  // A room only the shop has, and two members the central server has never seen.
  AgentFirstStart()
      : AgentRoads({.extraSql = "INSERT INTO T_ROOM (F_ID, F_NAME, F_PRICE) VALUES ('R9', N'旧房', 10)\n"
                                "INSERT INTO T_CLIENT (F_ID, F_NAME, F_MONEY, F_SHOPID) VALUES "
                                "('C1', N'张三', 100.50, 'S001'), ('C2', N'O''Brien', 0, 'S001')"}) {}
};

TEST_F(AgentFirstStart, CopiesWholeTablesBothWays) {
  PutRoom("R1", "大厅", 128);
  const int64_t roomVersion = PutRoom("R2", "贵宾房", 388);
  const int64_t ticketVersion =
      shop_.Central().Store().Tables().PutRow("T_PackageTicket", "P1", Row{{"F_ID", "P1"}, {"F_NAME", "双人票"}}).value();
  auto agent = shop_.StartAgent();
  ASSERT_TRUE(FirstRunsDone(agent)) << shop_.Log() << agent.Stderr();

  EXPECT_EQ(Shop("select count(*) from T_ROOM where F_ID = 'R1' and F_PRICE = 128"), 1);
  EXPECT_EQ(Shop("select count(*) from T_ROOM where F_ID = 'R2' and F_NAME = N'贵宾房'"), 1);
  EXPECT_EQ(Shop("select count(*) from T_ROOM where F_ID = 'R9'"), 0) << "a full copy drops rows the server lacks";
  EXPECT_EQ(Shop("select SYS_CHANGE_VERSION from T_SYN_BASETABLE where F_TABLENAME = 'T_ROOM'"), roomVersion);
  EXPECT_EQ(Shop("select count(*) from T_PackageTicket where F_ID = 'P1'"), 1);
  EXPECT_EQ(Shop("select F_ISGO from T_SYN_BASETABLE where F_TABLENAME = 'T_PackageTicket'"), 2);
  EXPECT_EQ(Shop("select SYS_CHANGE_VERSION from T_SYN_BASETABLE where F_TABLENAME = 'T_PackageTicket'"),
            ticketVersion);

  const auto members = Central("SELECT F_ID, F_NAME, F_MONEY FROM T_CLIENT ORDER BY F_ID");
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0]["F_NAME"], "张三");
  EXPECT_EQ(members[0]["F_MONEY"], 100.5);
  EXPECT_EQ(members[1]["F_NAME"], "O'Brien");
  // Uploaded up to its own last change; the tracked ticket download may move the database on.
  EXPECT_GE(Shop("select SYS_CHANGE_VERSION from T_SYN_BASETABLE where F_TABLENAME = 'T_CLIENT'"),
            Shop("select max(c.SYS_CHANGE_VERSION) from CHANGETABLE(CHANGES T_CLIENT, 0) as c"));
}

TEST_F(AgentRoads, ARoomPriceChangedCentrallyReachesTheShop) {
  PutRoom("R1", "大厅", 128);
  auto agent = shop_.StartAgent();
  ASSERT_TRUE(FirstRunsDone(agent)) << shop_.Log() << agent.Stderr();
  ASSERT_EQ(Shop("select count(*) from T_ROOM where F_ID = 'R1' and F_PRICE = 128"), 1);

  const int64_t version = PutRoom("R1", "大厅", 148.5);
  EXPECT_TRUE(test::WaitWhileRunning(
      agent, [&] { return Shop("select count(*) from T_ROOM where F_ID = 'R1' and F_PRICE = 148.5") == 1; }))
      << shop_.Log();
  EXPECT_EQ(Shop("select SYS_CHANGE_VERSION from T_SYN_BASETABLE where F_TABLENAME = 'T_ROOM'"), version);
}

TEST_F(AgentRoads, ASettledBillReachesTheCentralServer) {
  auto agent = shop_.StartAgent();
  ASSERT_TRUE(FirstRunsDone(agent)) << shop_.Log() << agent.Stderr();
  auto& db = shop_.ShopDb();
  ASSERT_TRUE(db.Exec("INSERT INTO T_CHECKOUT (F_ID, F_SHOPID, F_DATETIME, F_MONEY, F_USERNAME, F_ISCHECKED) "
                      "VALUES ('B1', 'S001', GETDATE(), 268, N'前台', 0)"));
  ASSERT_TRUE(db.Exec("INSERT INTO T_RECEIVE (F_ID, F_SHOPID, F_CHECKOUTID, F_HANDBRANDID, F_ROOMID, F_DATETIME, "
                      "F_STATE) VALUES ('RC1', 'S001', 'B1', 'H07', 'R1', GETDATE(), 1)"));
  ASSERT_TRUE(db.Exec("INSERT INTO T_CONSUME (F_ID, F_RECEIVEID, F_GOODSID, F_AMOUNT, F_PRICE, F_DATETIME) "
                      "VALUES ('CS1', 'RC1', 5, 2, 134, GETDATE())"));
  ASSERT_TRUE(db.Exec("INSERT INTO T_CHECKOUTPAYMENT (F_ID, F_CHECKOUTID, F_GATHERING, F_TYPE) "
                      "VALUES ('PAY1', 'B1', 268, N'现金')"));

  EXPECT_TRUE(test::WaitWhileRunning(
      agent, [&] { return Shop("select F_ISCHECKED from T_CHECKOUT where F_ID = 'B1'") == 1; }))
      << shop_.Log();
  const auto bills = Central("SELECT F_ID, F_MONEY, F_USERNAME FROM T_CHECKOUT");
  ASSERT_EQ(bills.size(), 1u);
  EXPECT_EQ(bills[0]["F_MONEY"], 268);
  EXPECT_EQ(bills[0]["F_USERNAME"], "前台");
  EXPECT_EQ(Central("SELECT F_ID FROM T_RECEIVE WHERE F_CHECKOUTID = 'B1'").size(), 1u);
  EXPECT_EQ(Central("SELECT F_ID FROM T_CONSUME WHERE F_RECEIVEID = 'RC1' AND F_AMOUNT = 2").size(), 1u);
  EXPECT_EQ(Central("SELECT F_ID FROM T_CHECKOUTPAYMENT WHERE F_CHECKOUTID = 'B1'").size(), 1u);
}

}  // namespace
}  // namespace orvik
