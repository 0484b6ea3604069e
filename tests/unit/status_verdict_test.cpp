// The verdict at the top of /status: normal states stay 正常, each kind of trouble gives its
// reason in words.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "app/status_page.h"
#include "app/status_verdict.h"

namespace orvik {
namespace {

using Json = nlohmann::ordered_json;
using ::testing::HasSubstr;
using ::testing::Not;

// A shop where all is well, including states that only look like trouble: no schema update
// pending, a bill that arrived a moment ago, an old job error that a later run got past.
Json HealthyReport() {
  return Json::parse(R"({
    "uptimeSeconds": 100, "startedAt": "s",
    "database": {"ok": true, "error": "", "at": "t", "ageSeconds": 5},
    "central": {"server": "sync:81", "state": "IDLE"},
    "bills": {"waiting": 1, "claimed": 0, "oldestAgeSeconds": 20},
    "operationLog": {"waiting": 0, "claimed": 0},
    "schema": {"version": "3.1.0", "state": "正常", "error": "", "pending": null},
    "packages": {"lastCheck": {"at": "t", "ageSeconds": 3, "ok": true, "error": ""}, "stored": []},
    "disk": {"freeBytes": 5000000000, "floorBytes": 1073741824},
    "jobs": {"bills": {"lastRun": {"ageSeconds": 2}, "lastSuccess": {"ageSeconds": 1},
                       "lastError": {"ageSeconds": 300, "error": "旧错误"}, "running": 0}},
    "jobErrors": {"other": {"ageSeconds": 7200, "error": "启动时的旧错误"}},
    "tables": [], "settings": {}, "hours": []
  })");
}

TEST(StatusVerdict, EachTroubleGivesItsReason) {
  ASSERT_TRUE(StatusVerdict(HealthyReport()).normal) << StatusVerdict(HealthyReport()).reasons.front();
  const std::vector<std::pair<std::function<void(Json&)>, std::string>> cases = {
      {[](Json& r) { r["database"]["waitingSeconds"] = 20; }, "数据库无响应：读取已等待20秒"},
      {[](Json& r) { r["database"]["ok"] = false, r["database"]["error"] = "Login timeout expired"; },
       "数据库读取失败（5秒前）：Login timeout expired"},
      {[](Json& r) { r["database"]["ageSeconds"] = 600; }, "数据库状态已10分钟未更新"},
      {[](Json& r) { r["central"]["state"] = "TRANSIENT_FAILURE"; }, "中心服务器连接失败：sync:81"},
      {[](Json& r) { r["jobs"]["bills"]["lastError"]["ageSeconds"] = 0; }, "账单上传出错（刚刚）：旧错误"},
      {[](Json& r) { r["jobErrors"]["other"]["ageSeconds"] = 60; }, "其他错误（1分钟前）：启动时的旧错误"},
      {[](Json& r) { r["bills"]["oldestAgeSeconds"] = 3600; }, "1张账单未上传，最早的已等待1小时"},
      {[](Json& r) { r["schema"]["state"] = "异常", r["schema"]["error"] = "脚本执行失败"; },
       "数据库版本3.1.0状态异常：脚本执行失败"},
      {[](Json& r) { r["packages"]["lastCheck"]["ok"] = false, r["packages"]["lastCheck"]["error"] = "超时"; },
       "检查更新包失败（刚刚）：超时"},
      {[](Json& r) { r["disk"]["freeBytes"] = 500 * 1024 * 1024; }, "磁盘剩余空间不足：剩余500 MB，至少应有1.0 GB"},
  };
  for (const auto& [spoil, reason] : cases) {
    Json report = HealthyReport();
    spoil(report);
    const StatusVerdictResult verdict = StatusVerdict(report);
    EXPECT_FALSE(verdict.normal) << reason;
    EXPECT_THAT(verdict.reasons, ::testing::ElementsAre(reason));
  }
}

TEST(StatusVerdict, ThePageLeadsWithTheVerdictAndShowsNormalStatesAsNormal) {
  Json report = HealthyReport();
  report["verdict"] = VerdictJson(StatusVerdict(report));
  std::string page = StatusHtml(report);
  EXPECT_THAT(page, HasSubstr("<div id=\"verdict\" class=\"verdict-ok\"><div class=\"state\">正常</div>"));
  EXPECT_THAT(page, HasSubstr("<span class=\"ok\">没有待更新的数据库版本</span>"));
  EXPECT_THAT(page, HasSubstr("<meta http-equiv=\"refresh\""));
  EXPECT_THAT(page, Not(HasSubstr("<script")));

  report["central"]["state"] = "SHUTDOWN";
  report["hours"] = Json::array({{{"hour", "09:00"}, {"billsUploaded", 4}, {"rowsDownloaded", 0}, {"errors", 2}}});
  report["verdict"] = VerdictJson(StatusVerdict(report));
  page = StatusHtml(report);
  EXPECT_THAT(page, HasSubstr("class=\"verdict-bad\"><div class=\"state\">需要处理</div><ul id=\"reasons\"><li>中心服务器已关闭：sync:81</li>"));
  EXPECT_THAT(page, HasSubstr("<title>09:00 错误：2</title>"));
  EXPECT_THAT(page, HasSubstr("<title>09:00 上传账单：4</title>"));
}

}  // namespace
}  // namespace orvik
