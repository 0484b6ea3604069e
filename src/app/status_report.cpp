#include "app/status_report.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <variant>

#include "app/effective_settings.h"
#include "app/status_verdict.h"
#include "config/settings.h"
#include "core/process_values.h"
#include "log/log_line.h"
#include "log/logger.h"
#include "rpc/rpc_conn.h"
#include "store/syn_base_table.h"
#include "util/disk_space.h"

namespace orvik {

namespace {

using Json = nlohmann::ordered_json;

struct Start {
  std::string at;
  std::chrono::steady_clock::time_point steady;
};
Start started{FormatLogTime(std::chrono::system_clock::now()), std::chrono::steady_clock::now()};

void RecordJobError(std::string_view msg, const LogFields& fields) {
  RecordErrorEntry(fields.empty() ? std::string(msg) : std::string(msg) + " " + LogFieldsText(fields));
}

const char* DirectionName(int isGo) {
  switch (isGo) {
    case kSyncDownload: return "download";
    case kSyncUpload: return "upload";
    case kSyncFirstDownload: return "firstDownload";
    case kSyncBillChild: return "billChild";
    default: return "none";
  }
}

Json SettingsJson() {
  Json settings = Json::object();
  for (const auto& [name, value] : EffectiveSettings()) {
    std::visit([&settings, &name](const auto& v) { settings[name] = v; }, value);
  }
  return settings;
}

// The last read of the store, its age, and a read still waiting for the database.
Json DatabaseJson(const nlohmann::json& store) {
  Json database = {{"ok", nullptr}, {"error", ""}};
  if (store.contains("ok")) {
    database = {{"ok", store["ok"]}, {"error", store["error"]}, {"at", store["at"]}, {"ageSeconds", store["ageSeconds"]}};
  }
  if (store.contains("waitingSince")) database["waitingSeconds"] = store["waitingSince"]["ageSeconds"];
  return database;
}

Json TablesJson(const nlohmann::json& sample, const nlohmann::json& board) {
  Json tables = Json::array();
  for (const auto& row : sample.value("catalogue", nlohmann::json::array())) {
    const std::string name = row.value("name", "");
    const nlohmann::json transfers = board.contains("tables") ? board["tables"].value(name, nlohmann::json::object())
                                                              : nlohmann::json::object();
    tables.push_back({{"name", name},
                      {"direction", DirectionName(row.value("isGo", 0))},
                      {"version", row.value("version", int64_t{0})},
                      {"lastDownload", transfers.value("download", nlohmann::json())},
                      {"lastUpload", transfers.value("upload", nlohmann::json())}});
  }
  return tables;
}

Json BacklogJson(const nlohmann::json& sample, const char* name, StatusClock::time_point now) {
  if (!sample.contains(name)) return {{"error", "尚未读取"}};
  const nlohmann::json& backlog = sample[name];
  Json json = {{"waiting", backlog.value("waiting", int64_t{0})}, {"claimed", backlog.value("claimed", int64_t{0})}};
  if (backlog.contains("oldestEpoch")) {
    const auto oldest = StatusClock::time_point(std::chrono::seconds(backlog["oldestEpoch"].get<int64_t>()));
    json["oldestAt"] = FormatLogTime(oldest);
    json["oldestAgeSeconds"] = std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(now - oldest).count());
  }
  return json;
}

Json DiskJson() {
  std::error_code noFolder;
  auto free = FreeSpace(std::filesystem::current_path(noFolder));
  if (!free) return {{"error", free.error().message}};
  return {{"freeBytes", *free}, {"floorBytes", Config.Deployment.MinFreeDiskBytes}};
}

}  // namespace

void StartStatusRecording() {
  started = {FormatLogTime(std::chrono::system_clock::now()), std::chrono::steady_clock::now()};
  OnErrorEntry(RecordJobError);
}

Json StatusReport(StatusClock::time_point now) {
  const nlohmann::json board = AgentStatus().Snapshot(now);
  const nlohmann::json store = board.value("store", nlohmann::json::object());
  const nlohmann::json sample = store.value("sample", nlohmann::json::object());
  Json report;
  report["version"] = Version;
  report["startedAt"] = started.at;
  report["uptimeSeconds"] =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started.steady).count();
  std::error_code noFolder;
  report["workingFolder"] = std::filesystem::current_path(noFolder).string();
  report["tenant"] = CurTenantCode;
  report["shop"] = CurShopID;
  report["shortName"] = ClientShortName();
  report["settings"] = SettingsJson();
  report["database"] = DatabaseJson(store);
  report["central"] = {{"server", Config.SyncConfig.Server}, {"state", std::string(RPCConnState())}};
  report["tables"] = TablesJson(sample, board);
  report["bills"] = BacklogJson(sample, "bills", now);
  report["operationLog"] = BacklogJson(sample, "operationLog", now);
  Json packages = board.value("packages", nlohmann::json::object());
  packages["stored"] = sample.value("packages", nlohmann::json::array());
  report["packages"] = std::move(packages);
  report["schema"] = sample.value("schema", nlohmann::json());
  report["disk"] = DiskJson();
  report["jobs"] = board.value("jobs", nlohmann::json::object());
  report["jobErrors"] = board.value("jobErrors", nlohmann::json::object());
  report["hours"] = board["hours"];
  report["verdict"] = VerdictJson(StatusVerdict(report));
  return report;
}

}  // namespace orvik
