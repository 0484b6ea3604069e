/*
 * Keeps the version rows of the shop schema in one table, keyed by type, and formats the time they
 * carry. InitTable creates that table if needed, so it comes before reads and writes. Save looks
 * the row up through GetByType to choose between INSERT and UPDATE, and binds the values in the
 * order ColumnValues fixes.
 */
#include "store/gorp_version.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <chrono>

#include "config/settings.h"
#include "core/process_values.h"
#include "log/logger.h"
#include "net/send_alert.h"
#include "platform/local_clock.h"
#include "store/exec_statement.h"

namespace orvik {
namespace {

// Every text column holds at most 255 characters.
constexpr size_t kTextColumnWidth = 255;

// The primary key on type holds the table to one row per kind: a second INSERT of the same type
// fails instead of adding a duplicate.
constexpr const char* kCreateTable =
    "CREATE TABLE gorp_version (type nvarchar(255) NOT NULL PRIMARY KEY, update_ver nvarchar(255) NULL, "
    "update_ver_sum bigint NULL, max_sql_ver nvarchar(255) NULL, max_sql_ver_sum bigint NULL, "
    "min_sql_ver nvarchar(255) NULL, min_sql_ver_sum bigint NULL, sql_amount int NULL, "
    "[datetime] datetimeoffset NULL, state nvarchar(255) NULL, http_port nvarchar(255) NULL, "
    "err_msg nvarchar(255) NULL)";

// The first `width` characters of a UTF-8 text.
std::string ClipCharacters(const std::string& text, size_t width) {
  // Bytes of the form 10xxxxxx continue a character and are not counted, so the cut falls just
  // before the lead byte of character width + 1 and splits none. With width 2, "a中b" counts a and
  // 中, stops at b and returns the first 4 bytes.
  size_t characters = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && characters++ == width) return text.substr(0, i);
  }
  return text;
}

// The order is that of the INSERT column list, with type first. Save moves that first value to the
// end for its UPDATE, so a new column has to go in at the same place here and in both statements.
DbArgs ColumnValues(const GorpVersion& row) {
  auto text = [](const std::string& value) { return DbArg(value); };
  return {text(row.Type),
          text(row.UpdateVer),
          DbArg(row.UpdateVerSum),
          text(row.MaxSQLVer),
          DbArg(row.MaxSQLVerSum),
          text(row.MinSQLVer),
          DbArg(row.MinSQLVerSum),
          DbArg(int64_t{row.SQLAmount}),
          row.Datetime.empty() ? DbArg(nullptr) : DbArg(row.Datetime),
          text(row.State),
          text(row.HTTPPort),
          // A long failure text must not keep the ledger from recording the failure.
          text(ClipCharacters(row.ErrMsg, kTextColumnWidth))};
}

std::string ScriptRange(const GorpVersion& row) { return row.MinSQLVer + "---" + row.MaxSQLVer; }

}  // namespace

const std::vector<RecordField<GorpVersion>>& GorpVersion::Fields() {
  static const std::vector<RecordField<GorpVersion>> fields{
      {"type", &GorpVersion::Type},
      {"update_ver", &GorpVersion::UpdateVer},
      {"update_ver_sum", &GorpVersion::UpdateVerSum},
      {"max_sql_ver", &GorpVersion::MaxSQLVer},
      {"max_sql_ver_sum", &GorpVersion::MaxSQLVerSum},
      {"min_sql_ver", &GorpVersion::MinSQLVer},
      {"min_sql_ver_sum", &GorpVersion::MinSQLVerSum},
      {"sql_amount", &GorpVersion::SQLAmount},
      {"datetime", &GorpVersion::Datetime},
      {"state", &GorpVersion::State},
      {"http_port", &GorpVersion::HTTPPort},
      {"err_msg", &GorpVersion::ErrMsg},
  };
  return fields;
}

Result<void> GorpVersion::InitTable() const {
  auto exists = Db->QueryRows("SELECT count(*) FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_NAME = ?", {TableName()});
  if (!exists) return std::unexpected(exists.error());
  // A count that cannot be read as a number is taken as 0, so the CREATE is tried and reports its
  // own error if the table is there.
  if (!exists->rows.empty() && exists->rows[0][0].AsInt64().value_or(0) > 0) return {};
  return ExecStatement(*Db, kCreateTable);
}

Result<GorpVersion> GorpVersion::GetByType(const std::string& kind) const {
  return SelectFirst<GorpVersion>(*Db, "type = ?", {kind});
}

Result<int64_t> GorpVersion::DelByType(const std::string& kind) const {
  return Db->Exec("delete from gorp_version where Type = ?", {kind});
}

Result<void> GorpVersion::Save(const GorpVersion& row) const {
  GorpVersion copy = row;
  copy.HTTPPort = Config.SyncConfig.HTTPPort;
  Result<void> saved;
  auto stored = GetByType(copy.Type);
  // Not found is the normal way to an INSERT. After another read error it is unknown whether the
  // row exists, so nothing is written.
  if (!stored && !stored.error().IsNotFound()) {
    saved = std::unexpected(stored.error());
  } else {
    DbArgs values = ColumnValues(copy);
    Result<int64_t> written;
    if (!stored) {
      written = Db->Exec(
          "INSERT INTO gorp_version (type, update_ver, update_ver_sum, max_sql_ver, max_sql_ver_sum, min_sql_ver, "
          "min_sql_ver_sum, sql_amount, [datetime], state, http_port, err_msg) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)",
          values);
    } else {
      // Type moves from the front to the back because the UPDATE names it last, in WHERE: 11
      // values for SET, then the key.
      values.push_back(values.front());
      values.erase(values.begin());
      written = Db->Exec(
          "UPDATE gorp_version SET update_ver = ?, update_ver_sum = ?, max_sql_ver = ?, max_sql_ver_sum = ?, "
          "min_sql_ver = ?, min_sql_ver_sum = ?, sql_amount = ?, [datetime] = ?, state = ?, http_port = ?, "
          "err_msg = ? WHERE type = ?",
          values);
    }
    if (!written) saved = std::unexpected(written.error());
  }

  if (copy.Type == kLedgerPending) {
    if (!saved) {
      Logger.Error(fmt::format("保存脚本下载记录发生错了！ 下次循环将重新下载{} 脚本版本:{}", saved.error().message,
                               ScriptRange(copy)));
    } else {
      Logger.Info(fmt::format("更新脚本记录保存成功！等待KELVO重启自动升级。 脚本版本:{}", ScriptRange(copy)));
      SendNotice(fmt::format("----下载更新脚本成功，租户：{} 分店:{} 脚本版本{}  等待KELVO重启升级！", TenantLabel(),
                             CurShopID, ScriptRange(copy)));
    }
  }
  return saved;
}

std::string LedgerNow() {
  const auto now = std::chrono::system_clock::now();
  // Flooring leaves 0 to 999 milliseconds, padded to three digits below, so 5 ms is written as
  // .005.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(now);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now - seconds).count();
  const LocalClock local = LocalClockAt(seconds);
  std::string offset = UtcOffsetText(local.offset);  // "+0800"; the column wants "+08:00"
  offset.insert(3, ":");
  return fmt::format("{:%Y-%m-%d %H:%M:%S}.{:03d} {}", local.fields, millis, offset);
}

}  // namespace orvik
