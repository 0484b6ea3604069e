/*
 * Builds one JSON report on the agent and serves it either as JSON or as nested HTML tables
 * generated from the same object, so a field added to StatusReport appears in both. The report
 * joins process-wide values, a snapshot of the status board and database queries made for the
 * request. Logged errors reach the board through the callback that StartStatusRecording registers,
 * so that must run before the errors that are to show up.
 */
#include "app/status_page.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "app/effective_settings.h"
#include "app/html_text.h"
#include "config/settings.h"
#include "core/process_values.h"
#include "log/log_line.h"
#include "log/logger.h"
#include "rpc/rpc_conn.h"
#include "store/accessor_on.h"
#include "store/syn_base_table.h"
#include "store/upload_backlog.h"
#include "util/status_board.h"

namespace orvik {

namespace {

using Json = nlohmann::ordered_json;

// Two clocks for one moment: wall time for display, and the steady clock for the uptime, which a
// change of the system time must not distort.
struct Start {
  std::string at;
  std::chrono::steady_clock::time_point steady;
};
// Filled during static initialization, so a report has a usable start time even before
// StartStatusRecording sets the real one.
Start started{FormatLogTime(std::chrono::system_clock::now()), std::chrono::steady_clock::now()};

void RecordJobError(std::string_view msg, const LogFields& fields) {
  const std::string text = fields.empty() ? std::string(msg) : std::string(msg) + " " + LogFieldsText(fields);
  AgentStatus().ErrorLogged(CurrentJob(), text);
}

// These texts are values of the JSON report's "direction" field. A number without a case of its
// own reads "none".
const char* DirectionName(int isGo) {
  switch (isGo) {
    case kSyncDownload: return "download";
    case kSyncUpload: return "upload";
    case kSyncFirstDownload: return "firstDownload";
    case kSyncBillChild: return "billChild";
    default: return "none";
  }
}

// Gives an empty object when the board has nothing on the table, because the caller uses value(),
// which throws on JSON that is not an object.
nlohmann::json TransfersOf(const nlohmann::json& board, const std::string& table) {
  const auto tables = board.find("tables");
  if (tables == board.end()) return nlohmann::json::object();
  const auto found = tables->find(table);
  return found == tables->end() ? nlohmann::json::object() : *found;
}

// The result has either "error" or the two counts, so a failed query cannot be mistaken for an
// empty backlog.
Json BacklogJson(const Result<UploadBacklog>& backlog) {
  if (!backlog) return {{"error", backlog.error().message}};
  return {{"waiting", backlog->waiting}, {"claimed", backlog->claimed}};
}

Json SettingsJson() {
  Json settings = Json::object();
  for (const auto& [name, value] : EffectiveSettings()) {
    // Each alternative of the variant is assigned with its own type, so numbers do not turn into
    // strings in the JSON.
    std::visit([&settings, &name](const auto& v) { settings[name] = v; }, value);
  }
  return settings;
}

// Declared ahead because the two functions call each other for nested values.
std::string Html(const Json& value);

// A list of records as one table, a column per key.
std::string RecordsHtml(const Json& list) {
  std::vector<std::string> columns;
  for (const auto& record : list) {
    for (const auto& [key, field] : record.items()) {
      // A linear search keeps the columns in order of first appearance: records with keys a, b and
      // then a, c give the columns a, b, c.
      if (std::find(columns.begin(), columns.end(), key) == columns.end()) columns.push_back(key);
    }
  }
  std::string html = "<table><tr>";
  for (const auto& column : columns) html += "<th>" + EscapeHtml(column) + "</th>";
  html += "</tr>";
  for (const auto& record : list) {
    html += "<tr>";
    // The key is tested first because operator[] on a const object requires it to exist; a missing
    // field becomes an empty cell.
    for (const auto& column : columns) html += "<td>" + (record.contains(column) ? Html(record[column]) : "") + "</td>";
    html += "</tr>";
  }
  return html + "</table>";
}

std::string Html(const Json& value) {
  if (value.is_object()) {
    std::string html = "<table>";
    for (const auto& [key, field] : value.items()) html += "<tr><th>" + EscapeHtml(key) + "</th><td>" + Html(field) + "</td></tr>";
    return html + "</table>";
  }
  if (value.is_array()) {
    // The test for emptiness is needed because all_of is true for an empty list, which would then
    // print a table without columns. Mixed lists go item by item below.
    const bool records = !value.empty() && std::all_of(value.begin(), value.end(), [](const auto& v) { return v.is_object(); });
    if (records) return RecordsHtml(value);
    std::string html;
    for (const auto& item : value) html += Html(item) + "<br>";
    return html;
  }
  if (value.is_string()) return EscapeHtml(value.get<std::string>());
  if (value.is_null()) return "";
  // Numbers and booleans are what remains here.
  return EscapeHtml(value.dump());
}

std::string Page(const Json& report) {
  // Doubled braces in the style are literal ones for fmt. The two single pairs take the version
  // and the tables, which Html has already escaped.
  return fmt::format(
      "<!doctype html>\n<html lang=\"zh\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width\"><title>Orvik 状态</title>"
      "<style>body{{font-family:sans-serif;margin:1em}}table{{border-collapse:collapse}}"
      "th,td{{border:1px solid #bbb;padding:2px 6px;text-align:left;vertical-align:top}}th{{background:#eee}}</style>"
      "</head><body><h1>Orvik {} 状态</h1><p><a href=\"/status?format=json\">JSON</a> · <a href=\"/logs\">日志</a></p>"
      "{}</body></html>\n",
      EscapeHtml(Version), Html(report));
}

}  // namespace

void StartStatusRecording() {
  started = {FormatLogTime(std::chrono::system_clock::now()), std::chrono::steady_clock::now()};
  OnErrorEntry(RecordJobError);
}

Json StatusReport(DbSession& db) {
  // Taken once, so the transfers, packages and job errors in one report belong to the same moment.
  const nlohmann::json board = AgentStatus().Snapshot();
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

  // Serves twice: its success is the report's database state, and its rows become the table list.
  auto catalogue = AccessorOn<SynBaseTable>(db).GetAll();
  report["database"] = catalogue ? Json{{"ok", true}} : Json{{"ok", false}, {"error", catalogue.error().message}};
  report["central"] = {{"server", Config.SyncConfig.Server}, {"state", std::string(RPCConnState())}};

  Json tables = Json::array();
  // After a failed query the list is empty, so "tables" is still an array and the rest of the
  // report is built.
  for (const SynBaseTable& row : catalogue.value_or(std::vector<SynBaseTable>{})) {
    const nlohmann::json transfers = TransfersOf(board, row.BaseTableName);
    tables.push_back({{"name", row.BaseTableName},
                      {"direction", DirectionName(row.IsGo)},
                      {"version", row.SysChangeVersion},
                      {"lastDownload", transfers.value("download", nlohmann::json())},
                      {"lastUpload", transfers.value("upload", nlohmann::json())}});
  }
  report["tables"] = std::move(tables);
  report["bills"] = BacklogJson(BillsBacklog(db));
  report["operationLog"] = BacklogJson(OperationLogBacklog(db));
  report["packages"] = board.value("packages", nlohmann::json::object());
  report["jobErrors"] = board.value("jobErrors", nlohmann::json::object());
  return report;
}

void ShowStatus(const httplib::Request& req, httplib::Response& res) {
  const Json report = StatusReport(Db);
  if (req.get_param_value("format") == "json") {
    // The replace handler turns invalid UTF-8, as a logged error text may contain, into
    // replacement characters; the default handler would throw.
    res.set_content(report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
  } else {
    res.set_content(Page(report), "text/html; charset=utf-8");
  }
}

}  // namespace orvik
