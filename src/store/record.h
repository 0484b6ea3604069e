#pragma once
// Table records that double as accessors: each record type lists its columns once, as a table
// of (column name, member), and these helpers read, count and insert through that table.
//
// A record type R provides:
//   DbSession* Db;                                  the handle its operations run on
//   static const char* TableName();
//   static const std::vector<RecordField<R>>& Fields();
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.h"
#include "store/database.h"
#include "store/db_value.h"

namespace orvik {

template <class R>
struct RecordField {
  const char* column;
  std::variant<std::string R::*, int32_t R::*, int64_t R::*, double R::*, DbDateTime R::*,
               std::optional<DbDateTime> R::*>
      member;
};

// The database layer's "no such row" error, told apart from failures by IsNotFound().
inline Error RecordNotFound() { return Error::NotFound("record not found"); }

namespace record_detail {

Result<void> Assign(std::string& out, const DbValue& v);
Result<void> Assign(int32_t& out, const DbValue& v);
Result<void> Assign(int64_t& out, const DbValue& v);
Result<void> Assign(double& out, const DbValue& v);
Result<void> Assign(DbDateTime& out, const DbValue& v);
Result<void> Assign(std::optional<DbDateTime>& out, const DbValue& v);

DbArg ToArg(const std::string& v);
DbArg ToArg(int32_t v);
DbArg ToArg(int64_t v);
DbArg ToArg(double v);
DbArg ToArg(const DbDateTime& v);
DbArg ToArg(const std::optional<DbDateTime>& v);

bool SameName(std::string_view a, std::string_view b);

template <class R>
std::string ColumnList() {
  std::string out;
  for (const auto& f : R::Fields()) {
    if (!out.empty()) out += ",";
    out += f.column;
  }
  return out;
}

}  // namespace record_detail

// Runs a query and reads each row into a record: result columns are matched to the record's
// columns by name without regard to case; a null reads as the member's zero value.
template <class R>
Result<std::vector<R>> ReadRecords(DbSession& db, std::string_view sql, const DbArgs& args = {}) {
  std::vector<R> out;
  std::vector<int> fieldOfColumn;
  std::optional<Error> failure;
  auto done = db.Query(sql, args, [&](const std::vector<DbColumn>& columns, const std::vector<DbValue>& row) {
    if (fieldOfColumn.empty()) {
      fieldOfColumn.assign(columns.size(), -1);
      const auto& fields = R::Fields();
      for (size_t c = 0; c < columns.size(); ++c)
        for (size_t f = 0; f < fields.size(); ++f)
          if (record_detail::SameName(columns[c].name, fields[f].column)) fieldOfColumn[c] = static_cast<int>(f);
    }
    R record{};
    record.Db = &db;
    for (size_t c = 0; c < row.size(); ++c) {
      if (fieldOfColumn[c] < 0) continue;
      auto assigned = std::visit([&](auto member) { return record_detail::Assign(record.*member, row[c]); },
                                 R::Fields()[fieldOfColumn[c]].member);
      if (!assigned) {
        failure = assigned.error();
        return false;
      }
    }
    out.push_back(std::move(record));
    return true;
  });
  if (!done) return std::unexpected(done.error());
  if (failure) return std::unexpected(*failure);
  return out;
}

// "SELECT <columns> FROM <table> WHERE <condition> [ORDER BY <order>]".
template <class R>
Result<std::vector<R>> SelectWhere(DbSession& db, std::string_view condition, const DbArgs& args = {},
                                   std::string_view orderBy = {}) {
  std::string sql = "SELECT " + record_detail::ColumnList<R>() + " FROM " + R::TableName();
  if (!condition.empty()) sql += " WHERE " + std::string(condition);
  if (!orderBy.empty()) sql += " ORDER BY " + std::string(orderBy);
  return ReadRecords<R>(db, sql, args);
}

// The first matching row, or RecordNotFound().
template <class R>
Result<R> SelectFirst(DbSession& db, std::string_view condition, const DbArgs& args = {}) {
  auto rows = SelectWhere<R>(db, condition, args);
  if (!rows) return std::unexpected(rows.error());
  if (rows->empty()) return std::unexpected(RecordNotFound());
  return std::move(rows->front());
}

// "SELECT count(*) FROM <table> WHERE <condition>".
template <class R>
Result<int64_t> CountWhere(DbSession& db, std::string_view condition, const DbArgs& args = {}) {
  auto rows = db.QueryRows("SELECT count(*) FROM " + std::string(R::TableName()) + " WHERE " + std::string(condition),
                           args);
  if (!rows) return std::unexpected(rows.error());
  if (rows->rows.empty()) return 0;
  return rows->rows[0][0].AsInt64();
}

// Inserts every column of the record, values passed as parameters.
template <class R>
Result<void> InsertRecord(DbSession& db, const R& record) {
  std::string marks;
  DbArgs args;
  for (const auto& f : R::Fields()) {
    marks += marks.empty() ? "?" : ",?";
    args.push_back(std::visit([&](auto member) { return record_detail::ToArg(record.*member); }, f.member));
  }
  auto done = db.Exec("INSERT INTO " + std::string(R::TableName()) + " (" + record_detail::ColumnList<R>() +
                          ") VALUES (" + marks + ")",
                      args);
  if (!done) return std::unexpected(done.error());
  return {};
}

}  // namespace orvik
