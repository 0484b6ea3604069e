// The shop database killed in the middle of the agent's batches and started again over its file:
// afterwards every downloaded row, uploaded member, bill and reception is where it belongs
// exactly once, and the agent served throughout.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

// Several chunks of rows, so that the database can die between two of them.
constexpr int kCentralRooms = 5000;
// What the first stream sends before the server holds it: two whole chunks of 1000 rows, and half
// of one that waits for more.
constexpr int kRoomsBeforeTheHold = 2500;
constexpr int kBills = 30;

// Only T_ROOM is a download table never synchronised; the others stand below the central rooms'
// versions, so a later run asks for the rooms again.
constexpr const char* kShopSql =
    "UPDATE T_SYN_BASETABLE SET SYS_CHANGE_VERSION = 0 WHERE F_TABLENAME IN ('T_SHOP', 'T_WORKER', 'T_GOODS', "
    "'T_AREA')\n"
    "INSERT INTO T_CLIENT (F_ID, F_NAME, F_SHOPID) VALUES ('K01', N'会员1', 'S001'), ('K02', N'会员2', 'S001'), "
    "('K03', N'会员3', 'S001')\n"
    "INSERT INTO T_RECEIVE (F_ID, F_SHOPID, F_HANDBRANDID) VALUES ('O01', 'S001', 'H1'), ('O02', 'S001', 'H2')\n";

// Polls often: the statement that starts a batch is followed by the next within milliseconds.
bool WaitForStatement(const FaultsShop& shop, const std::string& text, size_t count) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (shop.StatementsSeen(text) < count) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::map<std::string, int64_t> EachOnce(const std::vector<std::string>& keys) {
  std::map<std::string, int64_t> counts;
  for (const auto& key : keys) counts[key] = 1;
  return counts;
}

TEST(FaultsDatabase, KilledDuringADownloadAndABillBatchLosesAndDuplicatesNothing) {
  FaultsShop shop({.extraSql = kShopSql, .restService = nullptr});
  shop.SettleBills(1, kBills);
  std::vector<nlohmann::ordered_json> rooms;
  for (int i = 1; i <= kCentralRooms; ++i)
    rooms.push_back({{"F_ID", fmt::format("R{:04}", i)}, {"F_NAME", fmt::format("房{}", i)}, {"F_SHOPID", "S001"},
                     {"F_PRICE", i}});
  shop.PutCentralRows("T_ROOM", "F_ID", rooms);
  // The rooms' full download, the first stream, stops part-way and stays open: however slow the
  // machine, the database dies in the middle of it.
  nlohmann::json firstRows = shop.CentralRowsAsScript("T_ROOM", "F_ID");
  firstRows.erase(firstRows.begin() + kRoomsBeforeTheHold, firstRows.end());
  shop.StartCentral({{central::method::SyncToClient, {{{"rows", firstRows}, {"hangAfterRows", true}}}}});
  shop.StartAgent();
  test::ServingWatch watch(shop.HttpPort());

  // A chunk of rows goes in one batch: two reached the database, and the agent waits for the rest.
  ASSERT_TRUE(WaitForStatement(shop, "insert into T_ROOM", 2)) << shop.Log();
  shop.KillDatabase();
  // The rows on their way meet the dead database; the held stream breaks off with the server's
  // restart at the latest. The restarted server holds the first bill batch unanswered.
  shop.KillCentral();
  shop.StartCentral({{central::method::SyncCheckOutToServer, {{{"hang", true}}}}});
  ASSERT_TRUE(shop.WaitForLog("同步基础表出错，表名 T_ROOM")) << shop.Log();
  shop.StartDatabase();

  // The bill batch claimed and sent, its answer still to come.
  ASSERT_TRUE(WaitUntil([&] { return !shop.CentralRequests(central::method::SyncCheckOutToServer).empty(); },
                        kRecoveryPatience))
      << shop.Log();
  ASSERT_GE(shop.StatementsSeen("Update Top(50) T_CHECKOUT"), 1u) << shop.Log();
  shop.KillDatabase();
  shop.KillCentral();
  shop.StartCentral();
  shop.StartDatabase();

  ASSERT_TRUE(WaitUntil(
      [&] {
        return shop.CountShop("select count(*) from T_CHECKOUT where F_ISCHECKED = 1") == kBills &&
               shop.CountShop("select count(*) from T_ROOM") == kCentralRooms;
      },
      std::chrono::seconds(180)))
      << shop.Log();
  EXPECT_TRUE(shop.Agent().Running());
  EXPECT_EQ(watch.Unanswered(), 0) << watch.LastFailure();
  EXPECT_GT(watch.Answered(), 0);
  EXPECT_THAT(shop.Log(), Not(HasSubstr("\tfatal\t")));
  EXPECT_EQ(shop.CountShop("select count(distinct F_ID) from T_ROOM"), kCentralRooms);
  EXPECT_EQ(shop.CountShop("select cast(sum(F_PRICE) as int) from T_ROOM"), kCentralRooms * (kCentralRooms + 1) / 2);
  EXPECT_EQ(shop.CountShop("select SYS_CHANGE_VERSION from T_SYN_BASETABLE where F_TABLENAME = 'T_ROOM'"),
            kCentralRooms);
  // The open receptions go with the same job as the bills, right after them.
  ASSERT_TRUE(WaitUntil([&] {
    for (const auto& request : shop.CentralRequests(central::method::SyncReceiveToServer))
      if (request.dump().find("O02") != std::string::npos) return true;
    return false;
  }, kRecoveryPatience)) << shop.Log();
  shop.StopCentral();

  std::vector<std::string> bills, receptions;
  for (int i = 1; i <= kBills; ++i) {
    bills.push_back(fmt::format("B{:03}", i));
    receptions.push_back(fmt::format("V{:03}", i));
  }
  receptions.insert(receptions.end(), {"O01", "O02"});
  EXPECT_EQ(shop.CentralKeyCounts("T_CHECKOUT", "F_ID"), EachOnce(bills));
  EXPECT_EQ(shop.CentralKeyCounts("T_RECEIVE", "F_ID"), EachOnce(receptions));
  EXPECT_EQ(shop.CentralKeyCounts("T_CLIENT", "F_ID"), EachOnce({"K01", "K02", "K03"}));
}

}  // namespace
}  // namespace orvik
