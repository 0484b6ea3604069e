// Schema migration with the agent as a process: the update check at start downloads the script
// range to the version KELVO is offered, and KELVO's request on /migrate then applies it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "agent_shop.h"
#include "room_type_migration.h"
#include "store/single_value.h"

namespace orvik {
namespace {

TEST(AgentMigration, MigrateAppliesTheScriptRangeDownloadedAtStart) {
  test::AgentShop shop({.extraSql = test::kOfferedKelvo320});
  test::OfferRoomTypeScripts(shop);

  auto agent = shop.StartAgent();
  ASSERT_TRUE(shop.WaitForLog(agent, "更新脚本记录保存成功！等待KELVO重启自动升级。")) << shop.Log();
  EXPECT_TRUE(std::filesystem::exists(shop.AgentDir() / "db-migrate/sqls/1_room_types.sql"));
  EXPECT_TRUE(std::filesystem::exists(shop.AgentDir() / "db-migrate/sqls/2_room_type_rows.sql"));
  auto& db = shop.ShopDb();
  EXPECT_EQ(QueryInt64OrZero(db, "select count(*) from gorp_version where type = 'BEF' and update_ver = '3.2.0'")
                .value_or(-1),
            1);

  httplib::Client client("127.0.0.1", shop.HttpPort());
  auto early = client.Post("/migrate", "3.3.0", "text/plain");
  ASSERT_TRUE(early);
  EXPECT_EQ(early->status, 400);
  EXPECT_EQ(early->body, "版本验证错误！\n");

  auto migrated = client.Post("/migrate", "3.2.0", "text/plain");
  ASSERT_TRUE(migrated);
  EXPECT_EQ(migrated->status, 200);
  EXPECT_EQ(migrated->body, "ok\n");
  EXPECT_EQ(QueryInt64OrZero(db, "select count(*) from T_ROOMTYPE where F_NAME = N'包间'").value_or(-1), 1);
  EXPECT_EQ(QueryInt64OrZero(db, "select count(*) from gorp_version where type = 'CUR' and update_ver = '3.2.0'")
                .value_or(-1),
            1);
  EXPECT_EQ(QueryInt64OrZero(db, "select count(*) from gorp_version where type = 'BEF'").value_or(-1), 0);
  ASSERT_TRUE(test::WaitWhileRunning(agent, [&] {
    auto rows = db.QueryRows("select F_VALUE from T_SYSTEM where F_ID = 'Version'");
    return rows && !rows->rows.empty() && rows->rows[0][0].AsText() == "3.2.0";
  }));

  // The download and the migration both reached the notice chat. The download may come before
  // the greeting has given the short name, so the tenant label may lack it.
  auto noticed = [&](const std::string& prefix, const std::string& tail) {
    auto matches = [&](const nlohmann::json& alert) {
      const std::string content = alert["content"];
      return alert["chatID"] == test::AgentShop::kNoticeChat && content.starts_with(prefix) &&
             content.find(tail) != std::string::npos;
    };
    const auto alerts = shop.Alerts().WaitUntil(
        [&](const std::vector<nlohmann::json>& all) { return std::any_of(all.begin(), all.end(), matches); });
    return std::any_of(alerts.begin(), alerts.end(), matches);
  };
  EXPECT_TRUE(noticed("----下载更新脚本成功，租户：", "T088 分店:S001 脚本版本1.0.1---1.0.2"));
  EXPECT_TRUE(noticed("----软件脚本升级成功。 ，租户：", "T088 分店:S001  升级版本： 3.1.0-->3.2.0"));
}

}  // namespace
}  // namespace orvik
