/*
 * Turns the JSON of a script range into typed values: a table of defaults names the wanted keys,
 * FillFromJson fills it from the reply, and the members are then copied out of the table.
 */
#include "download_sql.h"

#include "util/copy_data.h"

namespace orvik {

Result<DownloadSQL> ParseDownloadSQL(const nlohmann::json& range) {
  if (!range.is_object()) return Fail("脚本范围不是JSON对象");
  nlohmann::json fields = {{"maxSqlVer", ""},    {"maxSqlVerSum", 0},    {"minSqlVer", ""},
                           {"minSqlVerSum", 0},  {"sqlAmount", 0},       {"startSoftVer", ""},
                           {"startSoftVerSum", 0}, {"endSoftVer", ""},   {"endSoftVerSum", 0}};
  if (auto filled = FillFromJson(range, fields); !filled) return std::unexpected(filled.error());
  DownloadSQL out;
  out.MaxSQLVer = fields["maxSqlVer"];
  out.MaxSQLVerSum = fields["maxSqlVerSum"];
  out.MinSQLVer = fields["minSqlVer"];
  out.MinSQLVerSum = fields["minSqlVerSum"];
  out.SQLAmount = fields["sqlAmount"];
  out.StartSoftVer = fields["startSoftVer"];
  out.StartSoftVerSum = fields["startSoftVerSum"];
  out.EndSoftVer = fields["endSoftVer"];
  out.EndSoftVerSum = fields["endSoftVerSum"];

  const nlohmann::json* vers = FindKeyIgnoreCase(range, "vers");
  // A missing or null list counts as a range without scripts, so the result goes out with Vers
  // empty.
  if (vers == nullptr || vers->is_null()) return out;
  if (!vers->is_array()) return Fail("vers 不是列表");
  // One bad element fails the whole range; the scripts read before it are dropped with the result.
  for (const auto& entry : *vers) {
    nlohmann::json script = {{"sqlVer", ""}, {"url", ""}, {"verSum", 0}, {"softVer", ""}};
    if (!entry.is_object()) return Fail("vers 的元素不是JSON对象");
    if (auto filled = FillFromJson(entry, script); !filled) return std::unexpected(filled.error());
    out.Vers.push_back({script["sqlVer"], script["url"], script["verSum"], script["softVer"]});
  }
  return out;
}

Result<DownloadSQL> ParseDownloadSQLText(const std::string& text) {
  // With exceptions switched off, bad text comes back as a discarded value, which the next line
  // turns into an error.
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return Fail("不是JSON");
  return ParseDownloadSQL(parsed);
}

}  // namespace orvik
