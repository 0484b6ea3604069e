#include "app/status_page.h"

#include <fmt/format.h>

#include <string>

#include "app/html_text.h"
#include "app/status_chart.h"
#include "app/status_report.h"
#include "app/status_texts.h"

namespace orvik {

namespace {

using Json = nlohmann::ordered_json;

constexpr int kRefreshSeconds = 10;

std::string Ok(std::string_view text) { return fmt::format("<span class=\"ok\">{}</span>", EscapeHtml(text)); }
std::string Bad(std::string_view text) { return fmt::format("<span class=\"bad\">{}</span>", EscapeHtml(text)); }
std::string Muted(std::string_view text) { return fmt::format("<span class=\"muted\">{}</span>", EscapeHtml(text)); }

int64_t AgeOf(const Json& entry) { return entry.value("ageSeconds", int64_t{0}); }

// "12分钟前 10:20:30", the whole time when pointed at, or a dash for what has not happened.
std::string WhenHtml(const Json& entry) {
  if (!entry.is_object() || !entry.contains("at")) return Muted("—");
  const std::string at = entry.value("at", "");
  // 2024-01-05T10:20:30.123+0800: the time of day is what a reader looks for.
  const std::string clock = at.size() >= 19 ? at.substr(11, 8) : at;
  return fmt::format("{} <span class=\"muted\" title=\"{}\">{}</span>", EscapeHtml(AgeText(AgeOf(entry))),
                     EscapeHtml(at), EscapeHtml(clock));
}

std::string Row(std::string_view name, const std::string& valueHtml) {
  return fmt::format("<tr><th>{}</th><td>{}</td></tr>", EscapeHtml(name), valueHtml);
}

std::string VerdictHtml(const Json& verdict) {
  const bool normal = verdict.value("state", "") == "正常";
  std::string html = fmt::format("<div id=\"verdict\" class=\"{}\"><div class=\"state\">{}</div>",
                                 normal ? "verdict-ok" : "verdict-bad", normal ? "正常" : "需要处理");
  if (normal) {
    html += "<p>数据库、中心服务器和各项任务都正常。</p>";
  } else {
    html += "<ul id=\"reasons\">";
    for (const auto& reason : verdict["reasons"]) html += "<li>" + EscapeHtml(reason.get<std::string>()) + "</li>";
    html += "</ul>";
  }
  return html + "</div>";
}

std::string DatabaseHtml(const Json& database) {
  if (database.contains("waitingSeconds") && database["waitingSeconds"].get<int64_t>() > 0) {
    return Bad("读取已等待" + SpanText(database["waitingSeconds"].get<int64_t>())) +
           (database.contains("at") ? "，上次读取 " + WhenHtml(database) : "");
  }
  if (database["ok"].is_null()) return Muted("尚未读取");
  if (database["ok"] == true) return Ok("正常") + "，读取于 " + WhenHtml(database);
  return Bad("读取失败：" + database.value("error", "")) + "，" + WhenHtml(database);
}

std::string CentralHtml(const Json& central) {
  const std::string state = central.value("state", "");
  const bool failing = state == "TRANSIENT_FAILURE" || state == "SHUTDOWN";
  const std::string title = ChannelStateTitle(state) + "（" + state + "）";
  return (failing ? Bad(title) : Ok(title)) + " " + Muted(central.value("server", ""));
}

std::string SchemaHtml(const Json& schema) {
  if (!schema.is_object()) return Muted("尚未读取");
  std::string html = EscapeHtml(schema.value("version", ""));
  html += schema.value("state", "") == "异常" ? " " + Bad("异常：" + schema.value("error", "")) : " " + Ok("正常");
  html += schema["pending"].is_string() ? "，已下载待 KELVO 重启时更新到 " + EscapeHtml(schema["pending"].get<std::string>())
                                        : "，" + Ok("没有待更新的数据库版本");
  return html;
}

std::string DiskHtml(const Json& disk) {
  if (disk.contains("error")) return Bad(disk.value("error", ""));
  const int64_t free = disk["freeBytes"].get<int64_t>();
  const std::string text = BytesText(free);
  return (free < disk["floorBytes"].get<int64_t>() ? Bad(text + "（不足）") : Ok(text)) + " " +
         Muted("至少应有 " + BytesText(disk["floorBytes"].get<int64_t>()));
}

std::string OverviewHtml(const Json& report) {
  std::string html = "<h2>概况</h2><table class=\"kv\">";
  html += Row("数据库", DatabaseHtml(report["database"]));
  html += Row("中心服务器", CentralHtml(report["central"]));
  html += Row("数据库版本", SchemaHtml(report["schema"]));
  html += Row("磁盘剩余空间", DiskHtml(report["disk"]));
  html += Row("已运行", EscapeHtml(SpanText(report["uptimeSeconds"].get<int64_t>())) + " " +
                         Muted("启动于 " + report.value("startedAt", "")));
  return html + "</table>";
}

std::string JobsHtml(const Json& jobs) {
  std::string html = "<h2>任务</h2><table><tr><th>任务</th><th>上次运行</th><th>上次成功</th><th>上次错误</th></tr>";
  for (const auto& [job, record] : jobs.items()) {
    const bool failing = record.contains("lastError") &&
                         (!record.contains("lastSuccess") || AgeOf(record["lastSuccess"]) >= AgeOf(record["lastError"]));
    std::string run = WhenHtml(record.value("lastRun", Json()));
    if (record.value("running", 0) > 0) run += " " + Muted("运行中，已" + SpanText(AgeOf(record["runningSince"])));
    std::string error = Ok("无");
    if (record.contains("lastError")) {
      const std::string text = record["lastError"].value("error", "");
      error = (failing ? Bad(text) : Muted(text + "（之后已成功）")) + "<br>" + WhenHtml(record["lastError"]);
    }
    html += fmt::format("<tr><td>{}</td><td>{}</td><td>{}</td><td>{}</td></tr>", EscapeHtml(JobTitle(job)), run,
                        WhenHtml(record.value("lastSuccess", Json())), error);
  }
  return html + "</table>";
}

// Backlogs and tables come from the last read of the database: its age goes beside them.
std::string ReadAgeHtml(const Json& database) {
  return database.contains("at") ? " " + Muted("数据库读取于" + AgeText(AgeOf(database))) : "";
}

std::string BacklogHtml(const Json& report) {
  const Json& bills = report["bills"];
  const Json& log = report["operationLog"];
  std::string html = "<h2>待上传" + ReadAgeHtml(report["database"]) + "</h2><table class=\"kv\">";
  if (bills.contains("error")) {
    html += Row("账单", Muted(bills.value("error", "")));
  } else {
    const int64_t total = bills["waiting"].get<int64_t>() + bills["claimed"].get<int64_t>();
    std::string text = total == 0 ? Ok("没有待上传的账单")
                                  : fmt::format("{} 张（新 {}，上传中 {}）", total, bills["waiting"].get<int64_t>(),
                                                bills["claimed"].get<int64_t>());
    if (bills.contains("oldestAgeSeconds")) {
      text += "，最早的已等待 " + EscapeHtml(SpanText(bills["oldestAgeSeconds"].get<int64_t>()));
    }
    html += Row("账单", text);
  }
  if (log.contains("error")) {
    html += Row("操作日志", Muted(log.value("error", "")));
  } else {
    const int64_t total = log["waiting"].get<int64_t>() + log["claimed"].get<int64_t>();
    html += Row("操作日志", total == 0 ? Ok("没有待上传的操作日志") : fmt::format("{} 行（上传中 {}）", total,
                                                                                log["claimed"].get<int64_t>()));
  }
  return html + "</table>";
}

std::string TransferHtml(const Json& transfer) {
  if (!transfer.is_object()) return Muted("启动后尚未同步");
  const std::string when = EscapeHtml(AgeText(AgeOf(transfer)));
  return transfer["ok"] == true ? Ok(when) : Bad(when + "失败：" + transfer.value("error", ""));
}

std::string TablesHtml(const Json& tables, const Json& database) {
  std::string html = "<h2>同步表" + ReadAgeHtml(database) + "</h2><table><tr><th>表</th><th>方向</th><th>版本</th><th>上次下载</th><th>上次上传</th></tr>";
  if (tables.empty()) html += "<tr><td colspan=\"5\">" + Muted("尚未读取") + "</td></tr>";
  for (const auto& table : tables) {
    html += fmt::format("<tr><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td></tr>",
                        EscapeHtml(table.value("name", "")),
                        EscapeHtml(DirectionTitle(table.value("direction", ""))),
                        table.value("version", int64_t{0}), TransferHtml(table["lastDownload"]),
                        TransferHtml(table["lastUpload"]));
  }
  return html + "</table>";
}

std::string PackagesHtml(const Json& packages) {
  std::string html = "<h2>更新包</h2><table class=\"kv\">";
  std::string stored;
  for (const auto& package : packages.value("stored", Json::array())) {
    stored += EscapeHtml(package.value("kind", "") + " " + package.value("version", "")) + "<br>";
  }
  html += Row("已下载", stored.empty() ? Muted("无") : stored);
  if (packages.contains("lastCheck")) {
    const Json& check = packages["lastCheck"];
    html += Row("上次检查", check["ok"] == true ? Ok(AgeText(AgeOf(check)))
                                                 : Bad(AgeText(AgeOf(check)) + "失败：" + check.value("error", "")));
  } else {
    html += Row("上次检查", Muted("尚未检查"));
  }
  if (packages.contains("agentOffer")) {
    html += Row("提供的 Orvik 版本", EscapeHtml(packages["agentOffer"].value("version", "") + " " +
                                                 packages["agentOffer"].value("date", "")));
  }
  return html + "</table>";
}

std::string SettingsHtml(const Json& settings) {
  std::string html = "<h2>设置</h2><table class=\"kv\">";
  for (const auto& [name, value] : settings.items()) {
    html += Row(name, EscapeHtml(value.is_string() ? value.get<std::string>() : value.dump()));
  }
  return html + "</table>";
}

}  // namespace

std::string StatusHtml(const Json& report) {
  std::string identity = report.value("tenant", "") + " " + report.value("shop", "");
  if (!report.value("shortName", "").empty()) identity = report.value("shortName", "") + " " + identity;
  return fmt::format(
      "<!doctype html>\n<html lang=\"zh\"><head><meta charset=\"utf-8\">"
      "<meta http-equiv=\"refresh\" content=\"{}\"><meta name=\"viewport\" content=\"width=device-width\">"
      "<title>Orvik 状态</title><style>"
      "body{{font-family:sans-serif;margin:1em;max-width:60em}}h1{{font-size:1.3em}}h2{{font-size:1.05em;margin:1.2em 0 .3em}}"
      "table{{border-collapse:collapse}}th,td{{border:1px solid #ccc;padding:3px 8px;text-align:left;vertical-align:top}}"
      "th{{background:#f3f3f3;font-weight:normal}}.kv th{{width:9em}}td:first-child{{white-space:nowrap}}"
      ".ok{{color:#1b5e20}}.bad{{color:#b71c1c;font-weight:bold}}.muted{{color:#777;font-size:.85em}}"
      "#verdict{{padding:.6em 1em;border-radius:6px;margin:.5em 0 1em}}#verdict .state{{font-size:1.8em;font-weight:bold}}"
      ".verdict-ok{{background:#e8f5e9;border:2px solid #2e7d32;color:#1b5e20}}"
      ".verdict-bad{{background:#ffebee;border:2px solid #c62828;color:#b71c1c}}#verdict ul{{margin:.3em 0}}"
      "</style></head><body><h1>Orvik {} 状态 · {}</h1>{}{}"
      "<h2>过去24小时</h2>{}{}{}{}{}{}"
      "<p class=\"muted\">每{}秒自动刷新；所示为各任务记录的状态及其时间，本页不访问数据库。"
      "<a href=\"/status?format=json\">JSON</a> · <a href=\"/logs\">日志</a></p></body></html>\n",
      kRefreshSeconds, EscapeHtml(report.value("version", "")), EscapeHtml(identity), VerdictHtml(report["verdict"]),
      OverviewHtml(report), StatusChartSvg(report["hours"]), JobsHtml(report["jobs"]), BacklogHtml(report),
      TablesHtml(report["tables"], report["database"]), PackagesHtml(report["packages"]), SettingsHtml(report["settings"]), kRefreshSeconds);
}

PageReply ShowStatus(std::string_view format) {
  const Json report = StatusReport();
  if (format == "json") {
    return {200, "application/json", report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace)};
  }
  return {200, "text/html; charset=utf-8", StatusHtml(report)};
}

}  // namespace orvik
