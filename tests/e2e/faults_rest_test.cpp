// The maker's REST service answering garbage or holding its answers past the agent's 15-second
// limit: the families that call it carry on, synchronisation goes on, and the agent served
// throughout.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

struct RestFault {
  const char* name;
  nlohmann::json faults;  // path -> {"delayMs", "body"}
};

// A table still at -1 goes up whole, a tracked change on its own.
bool CentralReceivedRow(const FaultsShop& shop, const std::string& key) {
  for (auto method : {central::method::SyncToServer, central::method::SyncAllToServer})
    for (const auto& request : shop.CentralRequests(method))
      if (request.dump().find(key) != std::string::npos) return true;
  return false;
}

TEST(FaultsRest, GarbageAndHungAnswersStopNothing) {
  const RestFault cases[] = {
      {"garbage",
       {{"/api/v1/pull-tasks",
         {{"body", R"({"code":0,"msg":"","data":[{"uid":5,"tenantCode":"T088","shopID":"S001","task":"{\"type\":"},17,null]})"}}},
        {"/api/v1/client-app-version", {{"body", "<html><body>502 Bad Gateway</body></html>"}}},
        {"/api/sql/download", {{"body", R"({"code":0,"data":)"}}}}},
      {"hung past the time limit",
       {{"/api/v1/pull-tasks", {{"delayMs", 20000}}},
        {"/api/v1/client-app-version", {{"delayMs", 20000}}},
        {"/api/sql/download", {{"delayMs", 20000}}}}},
  };
  for (const RestFault& fault : cases) {
    SCOPED_TRACE(fault.name);
    FaultsShop shop({.extraSql = {}, .restService = {{"faults", fault.faults}}});
    shop.StartCentral();
    shop.StartAgent();
    test::ServingWatch watch(shop.HttpPort());

    // A member registered while the REST calls are under way still reaches the central server.
    ASSERT_TRUE(shop.WaitForLog("----------同步定时任务已开启")) << shop.Log();
    shop.RunShop("INSERT INTO T_CLIENT (F_ID, F_NAME, F_SHOPID) VALUES ('K77', N'会员77', 'S001')");
    ASSERT_TRUE(WaitUntil([&] { return CentralReceivedRow(shop, "K77"); }, kRecoveryPatience)) << shop.Log();
    ASSERT_TRUE(shop.WaitForLog("----------定时检测执行任务开启")) << shop.Log();
    ASSERT_TRUE(shop.WaitForLog("----------软件更新任务已开启")) << shop.Log();

    EXPECT_TRUE(shop.Agent().Running()) << shop.Agent().Stderr();
    EXPECT_EQ(watch.Unanswered(), 0) << watch.LastFailure();
    EXPECT_GT(watch.Answered(), 0);
    EXPECT_THAT(shop.Log(), Not(HasSubstr("\tfatal\t")));
  }
}

}  // namespace
}  // namespace orvik
