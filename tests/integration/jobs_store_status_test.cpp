// What the status page shows of the shop database, as the job that reads it for the page finds
// it in the emulator: the catalogue, the backlogs with the oldest bill, the ledger, the packages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "fixtures/shop_database.h"
#include "jobs/store_status_job.h"
#include "store/accessor_on.h"
#include "store/gorp_version.h"

namespace orvik {
namespace {

TEST(StoreStatus, ReadsTheBacklogsWithTheOldestBillTheLedgerAndThePackages) {
  test::EmulatorProcess emulator(test::ShopDatabaseOptions(R"sql(
INSERT INTO T_CHECKOUT (F_ID, F_SHOPID, F_DATETIME, F_ISCHECKED) VALUES
  ('BNEW', 'S001', GETDATE(), 0), ('BNULL', 'S001', GETDATE(), NULL), ('BCLAIMED', 'S001', GETDATE()-2, 6),
  ('BDONE', 'S001', GETDATE()-9, 1)
INSERT INTO T_UPDATELOG (F_SHOPID, F_TABLENAME, F_IsUpload) VALUES ('S001', 'T_ROOM', 0), ('S001', 'T_ROOM', 6),
  ('S001', 'T_ROOM', 1)
INSERT INTO client_app_version (uid, kind, update_ver) VALUES ('u1', N'KELVO服务器', '3.2.0')
)sql"));
  Database db;
  ASSERT_TRUE(db.Open(emulator.ConnectionString()));

  // The ledger is made at start-up, before the job first reads.
  auto missing = ReadStoreStatus(db);
  ASSERT_FALSE(missing);
  ASSERT_TRUE(AccessorOn<GorpVersion>(db).InitTable());
  auto sample = ReadStoreStatus(db);
  ASSERT_TRUE(sample) << sample.error().message;
  EXPECT_TRUE((*sample)["schema"].is_null()) << "no ledger row yet";

  ASSERT_TRUE(db.Exec("INSERT INTO gorp_version (type, update_ver, state, err_msg) VALUES ('CUR', '3.1.0', N'异常', N'脚本失败'),"
                      " ('BEF', '3.2.0', N'正常', '')"));
  sample = ReadStoreStatus(db);
  ASSERT_TRUE(sample) << sample.error().message;
  const auto& bills = (*sample)["bills"];
  EXPECT_EQ(bills["waiting"], 2);
  EXPECT_EQ(bills["claimed"], 1);
  // The claimed bill of two days ago is the oldest not yet uploaded; the uploaded one is not counted.
  const auto oldest = std::chrono::system_clock::time_point(std::chrono::seconds(bills["oldestEpoch"].get<int64_t>()));
  const auto age = std::chrono::duration_cast<std::chrono::hours>(std::chrono::system_clock::now() - oldest).count();
  EXPECT_NEAR(age, 48, 1) << bills;
  EXPECT_EQ((*sample)["operationLog"], (nlohmann::json{{"waiting", 1}, {"claimed", 1}}));
  EXPECT_EQ((*sample)["schema"],
            (nlohmann::json{{"version", "3.1.0"}, {"state", "异常"}, {"error", "脚本失败"}, {"pending", "3.2.0"}}));
  EXPECT_EQ((*sample)["packages"], (nlohmann::json::array({{{"kind", "KELVO服务器"}, {"version", "3.2.0"}}})));
  bool room = false;
  for (const auto& table : (*sample)["catalogue"]) room = room || (table["name"] == "T_ROOM" && table["isGo"] == 1);
  EXPECT_TRUE(room) << (*sample)["catalogue"];

  ASSERT_TRUE(db.Exec("UPDATE T_CHECKOUT SET F_ISCHECKED = 1"));
  sample = ReadStoreStatus(db);
  ASSERT_TRUE(sample);
  EXPECT_FALSE((*sample)["bills"].contains("oldestEpoch")) << "no bill waits";
}

}  // namespace
}  // namespace orvik
