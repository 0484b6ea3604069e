// Remote client tasks against the REST peer's task queue: script tasks that succeed and fail,
// task texts that cannot be read, unsupported types, and a script task while an upgrade waits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "integration/migrate_fixture.h"
#include "jobs/remote_task.h"
#include "migrate/initialization.h"
#include "migrate/migrate.h"
#include "migrate/update_sql_version.h"

namespace orvik {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// These scripts have no Down part, as no test in this file downgrades.
constexpr const char* kCreateA = "-- +migrate Up\nCREATE TABLE T_MIG_A (id int);\n";
constexpr const char* kCreateFix = "-- +migrate Up\nCREATE TABLE T_FIX (id int);\n";
constexpr const char* kFailing = "-- +migrate Up\nINSERT INTO T_MIG_MISSING VALUES (1);\n";

class RemoteTaskTest : public test::MigrateFixture {
 protected:
  void Queue(const std::string& uid, const std::string& taskText) {
    // Tenant and shop decide who is given the task. The status starts at 0 and is reported back as
    // 1 for success or 2 for failure.
    service_.QueueTask({{"uid", uid}, {"tenantCode", "T088"}, {"shopID", "S001"}, {"task", taskText},
                        {"status", 0}, {"message", ""}});
  }
  std::string ExecSqlTask(const std::string& url, const char* type = "exec_sql") {
    return nlohmann::json{{"Type", type}, {"Content", url}}.dump();
  }
  // Keyed by uid so that checks don't depend on the order of the reports. Two reports for one task
  // would collapse into one entry, which the size check in the test then shows.
  std::map<std::string, nlohmann::json> ReportsByUid(size_t count) {
    std::map<std::string, nlohmann::json> byUid;
    for (const auto& report : service_.WaitForReports(count)) byUid[report["uid"]] = report;
    return byUid;
  }
};

TEST_F(RemoteTaskTest, ScriptTaskRepairsTheLedgerAndKeepsAWaitingUpgrade) {
  Initialization(Db);
  HostScript("1_create_a.sql", kCreateA);
  OfferRange("3.1.0", "3.2.0", {FileUrl("1_create_a.sql")}, 1);
  SetOffered("3.2.0");
  UpdateSQLVerion(Db);
  WaitForAlert("----下载更新脚本成功");
  // The fault is set by hand, in place of a failed upgrade, so that the test can watch a
  // successful script task clear it.
  ASSERT_TRUE(Db.Exec("UPDATE gorp_version SET state = N'异常', err_msg = N'旧错误' WHERE type = 'CUR'"));

  HostScript("fix.sql", kCreateFix);
  // Other tasks here use "Type" and "Content"; both spellings of the keys must be understood.
  Queue("t1", nlohmann::json{{"type", "exec_sql"}, {"content", FileUrl("fix.sql")}}.dump());  // lower-case keys
  ExecTask(Db, false, "T088", "S001", "token-1");
  nlohmann::json report = service_.WaitForReports(1).at(0);
  EXPECT_EQ(report["uid"], "t1");
  EXPECT_EQ(report["status"], 1);
  EXPECT_EQ(report["message"], "ok");
  EXPECT_EQ(report["tenantCode"], "T088");
  EXPECT_THAT(report["task"].get<std::string>(), HasSubstr("fix.sql"));
  nlohmann::json alert = WaitForAlert("自动执行脚本任务成功");
  EXPECT_EQ(alert["chatID"], "alert-chat");
  EXPECT_EQ(alert["content"], "自动执行脚本任务成功 租户：T088浴场 分店:S001 ");
  EXPECT_TRUE(TableExists("T_FIX"));
  EXPECT_EQ(Ledger("CUR").State, "正常");
  // The old error text is overwritten with the task's own message, not just blanked.
  EXPECT_EQ(Ledger("CUR").ErrMsg, "脚本任务执行成功！");
  EXPECT_THAT(ScriptFolder(), ElementsAre("1_create_a.sql")) << "the waiting upgrade keeps its scripts";

  // Running the waiting upgrade afterwards proves that the task left both its ledger row and its
  // script usable.
  ASSERT_TRUE(Migrate(Db));
  EXPECT_TRUE(TableExists("T_MIG_A"));
  EXPECT_EQ(Ledger("CUR").UpdateVer, "3.2.0");
  ASSERT_TRUE(WaitForSystemVersion("3.2.0"));
}

TEST_F(RemoteTaskTest, EveryOtherTaskIsReportedAsFailed) {
  Initialization(Db);
  std::ofstream("db-migrate/sqls/kept.sql") << kCreateA;
  HostScript("bad.sql", kFailing);
  Queue("failing", ExecSqlTask(FileUrl("bad.sql")));
  Queue("missing", ExecSqlTask(FileUrl("none.sql")));
  HostScript("fix.sql", kCreateFix);
  Queue("not-a-script-name", ExecSqlTask(FileUrl("fix.sql?name=fix.txt")));
  Queue("upper", ExecSqlTask(FileUrl("bad.sql"), "EXEC_SQL"));
  Queue("blank", ExecSqlTask(FileUrl("bad.sql"), "exec_sql "));
  Queue("empty", "");
  Queue("garbage", "{not json");
  service_.QueueTask({{"uid", "other-shop"}, {"tenantCode", "T088"}, {"shopID", "S002"}, {"task", ""}});
  ExecTask(Db, false, "T088", "S001", "token-1");

  auto reports = ReportsByUid(7);
  EXPECT_EQ(reports.size(), 7u);
  for (const auto& [uid, report] : reports) EXPECT_EQ(report["status"], 2) << uid;
  EXPECT_THAT(reports["failing"]["message"].get<std::string>(), StartsWith("脚本升级发生错误: bad.sql: "));
  EXPECT_EQ(reports["missing"]["message"], "脚本下载失败！");
  EXPECT_EQ(reports["not-a-script-name"]["message"], "脚本下载失败！");
  EXPECT_FALSE(TableExists("T_FIX"));
  EXPECT_EQ(reports["upper"]["message"], "不支持的任务");
  EXPECT_EQ(reports["blank"]["message"], "不支持的任务");
  EXPECT_FALSE(reports["empty"]["message"].get<std::string>().empty());
  EXPECT_FALSE(reports["garbage"]["message"].get<std::string>().empty());
  EXPECT_THAT(LogText(), HasSubstr("任务解析失败！"));
  EXPECT_THAT(ScriptFolder(), ElementsAre("kept.sql"));

  std::vector<std::string> failures;
  for (const auto& alert : WaitForAlerts("自动执行脚本任务失败", 3)) failures.push_back(alert["content"]);
  ASSERT_EQ(failures.size(), 3u);
  std::sort(failures.begin(), failures.end());
  EXPECT_EQ(failures[0], "自动执行脚本任务失败 租户：T088浴场 分店:S001 错误：脚本下载失败！");
  EXPECT_EQ(failures[1], failures[0]);
  EXPECT_THAT(failures[2], StartsWith("自动执行脚本任务失败 租户：T088浴场 分店:S001 错误：脚本升级发生错误: bad.sql: "));
}

// Each task costs a report running beside the run: a list of thousands started as many at once.
TEST_F(RemoteTaskTest, ARunCarriesOutAHundredTasksAndLeavesTheRestForTheNext) {
  for (int i = 0; i < 101; ++i) Queue("t" + std::to_string(i), ExecSqlTask("", "unknown"));
  ExecTask(Db, false, "T088", "S001", "token-1");
  EXPECT_EQ(service_.WaitForReports(100).size(), 100u);
  EXPECT_THAT(LogText(), HasSubstr("任务列表有 101 项，本次只执行前 100 项，其余留待下次"));
  ExecTask(Db, false, "T088", "S001", "token-1");
  const auto reports = service_.WaitForReports(101);
  ASSERT_EQ(reports.size(), 101u);
  EXPECT_EQ(ReportsByUid(101).count("t100"), 1u) << "the one left over goes with the next run";
}

TEST_F(RemoteTaskTest, PullFailuresAreErrorsAndEndTheRunQuietly) {
  service_.SetFault(rest::kPullTasksPath, {std::chrono::milliseconds(0), std::string("not json")});
  auto notJson = pullTask(false, "T088", "S001", "token-1");
  ASSERT_FALSE(notJson);
  EXPECT_THAT(notJson.error().message, StartsWith("调用任务接口时取数据出错:"));
  for (const char* reply : {R"({"code":1,"msg":"停用"})", R"({"Code":"1","MSG":"停用","Data":null})"}) {
    service_.SetFault(rest::kPullTasksPath, {std::chrono::milliseconds(0), std::string(reply)});
    auto refused = pullTask(false, "T088", "S001", "token-1");
    ASSERT_FALSE(refused) << reply;
    EXPECT_EQ(refused.error().message, "调用任务接口rest失败！:停用") << reply;
  }
  ExecTask(Db, false, "T088", "S001", "token-1");
  EXPECT_THAT(LogText(), ::testing::Not(HasSubstr("调用任务接口")));

  service_.ClearFaults();
  auto none = pullTask(false, "T088", "S001", "token-1");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace orvik
