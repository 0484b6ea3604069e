// The central server killed in the middle of its streams and started again, and a server that
// answers "OK" while the till keeps settling bills: afterwards every row, bill, reception, log
// row and counter of the shop is where it belongs exactly once, and the agent served throughout.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "central_methods.h"
#include "e2e/faults_serving_watch.h"
#include "e2e/faults_shop.h"

namespace orvik {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using test::FaultsShop;
using test::kRecoveryPatience;
using test::WaitUntil;

constexpr int kCentralRooms = 60;
constexpr int kLocalRooms = 30;
constexpr int kRoomsBeforeTheCut = 20;
constexpr int kBillsAtStart = 70;
constexpr int kBillsWhileRefused = 30;
constexpr int kBills = kBillsAtStart + kBillsWhileRefused;

// Only T_ROOM is a download table never synchronised, so the first stream is the rooms'; the
// other download tables stand at 0, below the central rooms' versions, so a later run asks for
// the rooms again. The shop already has some rooms at old prices, open receptions, operation-log
// rows, counters and members.
std::string ShopSql() {
  std::string sql =
      "UPDATE T_SYN_BASETABLE SET SYS_CHANGE_VERSION = 0 WHERE F_TABLENAME IN ('T_SHOP', 'T_WORKER', 'T_GOODS', "
      "'T_AREA')\n";
  for (int i = 1; i <= kLocalRooms; ++i)
    sql += fmt::format("INSERT INTO T_ROOM (F_ID, F_NAME, F_SHOPID, F_PRICE) VALUES ('R{:02}', N'旧房{}', 'S001', 1)\n", i, i);
  for (int i = 1; i <= 5; ++i)
    sql += fmt::format("INSERT INTO T_RECEIVE (F_ID, F_SHOPID, F_HANDBRANDID) VALUES ('O{:02}', 'S001', 'H{}')\n", i, i);
  for (int i = 1; i <= 10; ++i)
    sql += fmt::format(
        "INSERT INTO T_UPDATELOG (F_SHOPID, F_TABLENAME, F_KEYID, F_OPERATION, F_DATETIME, F_USERNAME) "
        "VALUES ('S001', 'T_ROOM', 'L{:02}', N'换房', GETDATE(), N'前台')\n", i);
  sql +=
      "INSERT INTO T_AUTOID (F_ID, F_TYPE, F_VALUE, F_FORMAT, F_REMARK, F_SHOPID) VALUES "
      "('CheckOut', 1, 120, 'yyyyMMdd', N'结账单号', 'S001'), ('Receive', 2, 340, 'yyyyMMdd', N'接待单号', 'S001'), "
      "('Card', 3, 7, '', N'卡号', 'S001')\n";
  for (int i = 1; i <= 5; ++i)
    sql += fmt::format("INSERT INTO T_CLIENT (F_ID, F_NAME, F_SHOPID) VALUES ('K{:02}', N'会员{}', 'S001')\n", i, i);
  return sql;
}

std::vector<nlohmann::ordered_json> CentralRooms() {
  std::vector<nlohmann::ordered_json> rooms;
  for (int i = 1; i <= kCentralRooms; ++i)
    rooms.push_back({{"F_ID", fmt::format("R{:02}", i)}, {"F_NAME", fmt::format("房{}", i)}, {"F_SHOPID", "S001"},
                     {"F_PRICE", 100 + i}});
  return rooms;
}

std::set<std::string> BillIds(const std::vector<nlohmann::json>& requests) {
  std::set<std::string> ids;
  for (const auto& request : requests) ids.insert(request["message"].value("id", ""));
  return ids;
}

std::vector<std::string> Keys(const std::string& prefix, int count, const char* format = "{}{:03}") {
  std::vector<std::string> keys;
  for (int i = 1; i <= count; ++i) keys.push_back(fmt::format(fmt::runtime(format), prefix, i));
  return keys;
}

// Each key once, and nothing else.
void ExpectEachOnce(const std::map<std::string, int64_t>& held, const std::vector<std::string>& keys,
                    const std::string& what) {
  std::map<std::string, int64_t> expected;
  for (const auto& key : keys) expected[key] = 1;
  EXPECT_EQ(held, expected) << what;
}

TEST(FaultsCentral, KilledMidStreamAndAnsweringOkInCapitalsLosesAndDuplicatesNothing) {
  FaultsShop shop({.extraSql = ShopSql(), .restService = nullptr});
  shop.SettleBills(1, kBillsAtStart);
  shop.PutCentralRows("T_ROOM", "F_ID", CentralRooms());

  // The rooms' full download stops after the first rows and the server dies there.
  nlohmann::json firstRows = shop.CentralRowsAsScript("T_ROOM", "F_ID");
  firstRows.erase(firstRows.begin() + kRoomsBeforeTheCut, firstRows.end());
  shop.StartCentral({{central::method::SyncToClient, {{{"rows", firstRows}, {"hangAfterRows", true}}}}});
  shop.StartAgent();
  test::ServingWatch watch(shop.HttpPort());

  ASSERT_TRUE(WaitUntil([&] { return !shop.CentralRequests(central::method::SyncToClient).empty(); }, kRecoveryPatience));
  ASSERT_TRUE(shop.WaitForLog("----------日志定时任务已开启")) << shop.Log();
  // The request is recorded before the rows go out, and the agent shows nothing until the stream
  // ends: give the rows a moment on loopback.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  shop.KillCentral();
  // The rows received before the cut are applied as changes, not as the whole table: the rooms
  // not received yet stay, and the table is still to be downloaded in full.
  ASSERT_TRUE(WaitUntil([&] {
    return shop.CountShop(fmt::format("select cast(F_PRICE as int) from T_ROOM where F_ID = 'R{:02}'", kRoomsBeforeTheCut)) ==
           100 + kRoomsBeforeTheCut;
  }, kRecoveryPatience)) << shop.Log();
  EXPECT_EQ(shop.CountShop("select count(*) from T_ROOM"), kLocalRooms);
  EXPECT_EQ(shop.CountShop("select SYS_CHANGE_VERSION from T_SYN_BASETABLE where F_TABLENAME = 'T_ROOM'"), -1);

  // Back, but answering the bill batch "OK", then holding the resent batch until it dies again.
  shop.StartCentral({{central::method::SyncCheckOutToServer, {{{"message", "OK"}}, {{"hang", true}}}}});
  ASSERT_TRUE(shop.WaitForLog("同步账单到服务器失败，返回值不为ok: OK ")) << shop.Log();
  EXPECT_EQ(shop.CountShop("select count(*) from T_CHECKOUT where F_ISCHECKED = 6"), 50);
  // The till fills the table while the batch waits.
  shop.SettleBills(kBillsAtStart + 1, kBillsWhileRefused);
  ASSERT_TRUE(WaitUntil([&] { return shop.CentralRequests(central::method::SyncCheckOutToServer).size() >= 100; },
                        kRecoveryPatience));
  const auto sent = shop.CentralRequests(central::method::SyncCheckOutToServer);
  const std::vector<nlohmann::json> firstBatch(sent.begin(), sent.begin() + 50);
  const std::vector<nlohmann::json> resent(sent.begin() + 50, sent.begin() + 100);
  EXPECT_EQ(BillIds(resent), BillIds(firstBatch));
  shop.KillCentral();
  shop.StartCentral();
  shop.RunShop("INSERT INTO T_CLIENT (F_ID, F_NAME, F_SHOPID) VALUES ('K06', N'会员6', 'S001')");

  ASSERT_TRUE(WaitUntil(
      [&] {
        return shop.CountShop("select count(*) from T_CHECKOUT where F_ISCHECKED = 1") == kBills &&
               shop.CountShop("select count(*) from T_UPDATELOG") == 0 &&
               shop.CountShop("select count(*) from T_ROOM") == kCentralRooms;
      },
      std::chrono::seconds(240)))
      << shop.Log();
  EXPECT_TRUE(shop.Agent().Running());
  EXPECT_EQ(watch.Unanswered(), 0) << watch.LastFailure();
  EXPECT_GT(watch.Answered(), 0);
  EXPECT_THAT(shop.Log(), Not(HasSubstr("\tfatal\t")));
  EXPECT_EQ(shop.CountShop("select cast(sum(F_PRICE) as int) from T_ROOM"), 100 * kCentralRooms + kCentralRooms * (kCentralRooms + 1) / 2);
  EXPECT_EQ(shop.CountShop("select SYS_CHANGE_VERSION from T_SYN_BASETABLE where F_TABLENAME = 'T_ROOM'"), kCentralRooms);
  shop.StopCentral();

  ExpectEachOnce(shop.CentralKeyCounts("T_CHECKOUT", "F_ID"), Keys("B", kBills), "bills");
  ExpectEachOnce(shop.CentralKeyCounts("T_CONSUME", "F_ID"), Keys("C", kBills), "consumptions");
  auto receptions = Keys("V", kBills);
  for (const auto& open : Keys("O", 5, "{}{:02}")) receptions.push_back(open);
  ExpectEachOnce(shop.CentralKeyCounts("T_RECEIVE", "F_ID"), receptions, "receptions");
  ExpectEachOnce(shop.CentralKeyCounts("central_update_log", "json_extract(row, '$.keyId')"), Keys("L", 10, "{}{:02}"),
                 "operation-log rows");
  ExpectEachOnce(shop.CentralKeyCounts("T_CLIENT", "F_ID"), Keys("K", 6, "{}{:02}"), "members");
  EXPECT_EQ(shop.QueryCentral("SELECT F_ID, F_VALUE FROM central_autoid ORDER BY F_ID"),
            (std::vector<nlohmann::json>{{{"F_ID", "Card"}, {"F_VALUE", 7}},
                                         {{"F_ID", "CheckOut"}, {"F_VALUE", 120}},
                                         {{"F_ID", "Receive"}, {"F_VALUE", 340}}}));
  EXPECT_EQ(shop.CountShop("select count(*) from T_AUTOID"), 3);
}

// The central server stores a new member, but its "ok" never arrives: the agent is killed while
// it waits, and the server too. Before the agent runs again the till deletes the member, and a
// later member carries the shop's version past that delete. The restarted agent still has the
// server delete it.
TEST(FaultsCentral, AMemberDeletedAfterAnUploadWhoseOkWasLostLeavesTheServerToo) {
  FaultsShop shop({.extraSql = ShopSql(), .restService = nullptr});
  shop.StartCentral();
  shop.StartAgent();
  const auto uploadedUpTo = [&](int64_t version) {
    return WaitUntil([&] {
      return shop.CountShop("select SYS_CHANGE_VERSION from T_SYN_BASETABLE where F_TABLENAME = 'T_CLIENT'") >= version;
    }, kRecoveryPatience);
  };
  ASSERT_TRUE(uploadedUpTo(0)) << shop.Log();
  shop.KillCentral();
  shop.StartCentral({{central::method::SyncToServer, {{{"storeFirst", true}, {"hang", true}}}}});

  shop.RunShop("INSERT INTO T_CLIENT (F_ID, F_NAME, F_SHOPID) VALUES ('K90', N'退卡', 'S001')");
  const auto sentK90 = [&] {
    for (const auto& request : shop.CentralRequests(central::method::SyncToServer))
      if (request["message"].value("keyValue", "") == "'K90'") return true;
    return false;
  };
  ASSERT_TRUE(WaitUntil(sentK90, kRecoveryPatience)) << shop.Log();
  shop.Agent().Kill();
  shop.KillCentral();

  shop.RunShop("DELETE FROM T_CLIENT WHERE F_ID = 'K90'");
  shop.RunShop("INSERT INTO T_CLIENT (F_ID, F_NAME, F_SHOPID) VALUES ('K91', N'新卡', 'S001')");
  const int64_t afterK91 = shop.CountShop("select CHANGE_TRACKING_CURRENT_VERSION()");
  shop.StartCentral();
  shop.StartAgent();
  ASSERT_TRUE(uploadedUpTo(afterK91)) << shop.Log();
  shop.StopCentral();

  auto members = Keys("K", 5, "{}{:02}");
  members.push_back("K91");
  ExpectEachOnce(shop.CentralKeyCounts("T_CLIENT", "F_ID"), members, "members");
}

}  // namespace
}  // namespace orvik
