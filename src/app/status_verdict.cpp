#include "app/status_verdict.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdint>

#include "app/status_texts.h"

namespace orvik {

namespace {

using Json = nlohmann::ordered_json;

// A read of the store still waiting this long means the database does not answer.
constexpr int64_t kDatabaseWaitSeconds = 15;
// The store is read every 20 seconds: a last read this old means the reads no longer end.
constexpr int64_t kStoreReadStaleSeconds = 120;
// Bills go up every 30 seconds: one waiting this long is held up.
constexpr int64_t kBillWaitSeconds = 10 * 60;
// Errors outside the jobs (start-up, HTTP requests) matter while they are recent.
constexpr int64_t kOtherErrorSeconds = 60 * 60;

int64_t AgeOf(const Json& entry) { return entry.value("ageSeconds", int64_t{0}); }

void DatabaseReasons(const Json& database, std::vector<std::string>& reasons) {
  if (database.contains("waitingSeconds") && database["waitingSeconds"].get<int64_t>() >= kDatabaseWaitSeconds) {
    reasons.push_back(fmt::format("数据库无响应：读取已等待{}", SpanText(database["waitingSeconds"].get<int64_t>())));
  } else if (database["ok"] == false) {
    reasons.push_back(fmt::format("数据库读取失败（{}）：{}", AgeText(AgeOf(database)), database.value("error", "")));
  } else if (database["ok"] == true && AgeOf(database) >= kStoreReadStaleSeconds) {
    reasons.push_back(fmt::format("数据库状态已{}未更新", SpanText(AgeOf(database))));
  }
}

void JobReasons(const Json& jobs, const Json& jobErrors, std::vector<std::string>& reasons) {
  for (const auto& [job, record] : jobs.items()) {
    if (!record.contains("lastError")) continue;
    const Json& error = record["lastError"];
    // An error a later run got past is history, not a state.
    if (record.contains("lastSuccess") && AgeOf(record["lastSuccess"]) < AgeOf(error)) continue;
    reasons.push_back(
        fmt::format("{}出错（{}）：{}", JobTitle(job), AgeText(AgeOf(error)), error.value("error", "")));
  }
  if (jobErrors.contains("other") && AgeOf(jobErrors["other"]) < kOtherErrorSeconds) {
    const Json& error = jobErrors["other"];
    reasons.push_back(fmt::format("其他错误（{}）：{}", AgeText(AgeOf(error)), error.value("error", "")));
  }
}

}  // namespace

StatusVerdictResult StatusVerdict(const Json& report) {
  StatusVerdictResult verdict;
  std::vector<std::string>& reasons = verdict.reasons;
  DatabaseReasons(report["database"], reasons);

  const std::string channel = report["central"].value("state", "");
  if (channel == "TRANSIENT_FAILURE" || channel == "SHUTDOWN") {
    reasons.push_back(fmt::format("中心服务器{}：{}", ChannelStateTitle(channel), report["central"].value("server", "")));
  }
  JobReasons(report["jobs"], report["jobErrors"], reasons);

  const Json& bills = report["bills"];
  if (bills.contains("oldestAgeSeconds") && bills["oldestAgeSeconds"].get<int64_t>() >= kBillWaitSeconds) {
    reasons.push_back(fmt::format("{}张账单未上传，最早的已等待{}", bills["waiting"].get<int64_t>() + bills["claimed"].get<int64_t>(),
                                  SpanText(bills["oldestAgeSeconds"].get<int64_t>())));
  }
  const Json& schema = report["schema"];
  if (schema.is_object() && schema.value("state", "") == "异常") {
    reasons.push_back(fmt::format("数据库版本{}状态异常：{}", schema.value("version", ""), schema.value("error", "")));
  }
  const Json& packages = report["packages"];
  if (packages.contains("lastCheck") && packages["lastCheck"]["ok"] == false) {
    reasons.push_back(fmt::format("检查更新包失败（{}）：{}", AgeText(AgeOf(packages["lastCheck"])),
                                  packages["lastCheck"].value("error", "")));
  }
  const Json& disk = report["disk"];
  if (disk.contains("error")) {
    reasons.push_back(disk.value("error", ""));
  } else if (disk["freeBytes"].get<int64_t>() < disk["floorBytes"].get<int64_t>()) {
    reasons.push_back(fmt::format("磁盘剩余空间不足：剩余{}，至少应有{}", BytesText(disk["freeBytes"].get<int64_t>()),
                                  BytesText(disk["floorBytes"].get<int64_t>())));
  }
  verdict.normal = reasons.empty();
  return verdict;
}

Json VerdictJson(const StatusVerdictResult& verdict) {
  return {{"state", verdict.normal ? "正常" : "需要处理"}, {"reasons", verdict.reasons}};
}

}  // namespace orvik
