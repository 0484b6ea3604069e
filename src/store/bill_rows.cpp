/*
 * Reads bills or receptions together with the rows below them, many parents per query, and then
 * answers lookups from memory. ForBills and ForReceptions fill the object from the top down,
 * because the ids found at one level are the parents asked for at the next. Rows are kept as ready
 * statements, grouped by table, link column and parent id. Storing and looking up go through the
 * same key functions, so both sides must keep using them.
 */
#include "store/bill_rows.h"

#include <fmt/format.h>

#include <algorithm>

#include "store/accessor_on.h"
#include "store/bill_statements.h"
#include "store/receive.h"
#include "store/sql_text.h"
#include "store/stored_value_sum.h"
#include "util/ascii_case.h"

namespace orvik {

namespace {

// Parents named in one IN list.
constexpr size_t kParentsPerSelect = 1000;

// Ids that differ only in ASCII case or trailing blanks share a group: "ab1  " and "AB1" both
// become "AB1".
std::string GroupKey(std::string_view text) {
  std::string key = AsciiUpper(text);
  while (!key.empty() && key.back() == ' ') key.pop_back();
  return key;
}

// The link column is part of the key because one table can be read by different parents: T_RECEIVE
// is grouped by F_CHECKOUTID for bills but by F_ID for receptions.
std::string TableKey(const std::string& table, const std::string& linkColumn) {
  return AsciiUpper(table) + '|' + AsciiUpper(linkColumn);
}

// A column the result lacks gives an empty text, not an error.
std::string ColumnText(const std::vector<DbColumn>& columns, const std::vector<DbValue>& row, const std::string& name) {
  for (size_t c = 0; c < columns.size(); ++c) {
    if (EqualIgnoringAsciiCase(columns[c].name, name)) return row[c].AsText();
  }
  return {};
}

// The parents of one IN list as quoted literals: "'a','b'".
template <class Visit>
Result<void> ForEachParentList(const std::vector<std::string>& parentIds, const Visit& visit) {
  // 2500 parents make lists of 1000, 1000 and 500. Without parents visit is never called, so no
  // query with an empty "in ()" is sent.
  for (size_t first = 0; first < parentIds.size(); first += kParentsPerSelect) {
    std::string list;
    for (size_t p = first; p < std::min(parentIds.size(), first + kParentsPerSelect); ++p) {
      if (p != first) list += ',';
      list += "'" + QuoteEscaped(parentIds[p]) + "'";
    }
    if (auto done = visit(list); !done) return done;
  }
  return {};
}

Result<void> ReadSum(DbSession& db, const char* table, const char* column, const std::string& list,
                     std::map<std::string, float>& sums) {
  const std::string sql = fmt::format(
      "select F_CheckOutId, sum({}) as Sum from {} where F_CheckOutId in ({}) and F_Type = '{}' group by F_CheckOutId",
      column, table, list, kStoredValueCardType);
  return db.Query(sql, {}, [&](const std::vector<DbColumn>&, const std::vector<DbValue>& row) {
    // Assigned, not added: a bill named in two lists gets the same sum again, not a doubled one. A
    // bill without matching rows gets no entry.
    sums[GroupKey(row[0].AsText())] = SumValue(row[1]);
    return true;
  });
}

}  // namespace

Result<void> BillRows::Read(DbSession& db, const std::string& table, const std::string& keyColName,
                            const std::string& keyColType, const std::string& linkColumn,
                            const std::vector<std::string>& parentIds) {
  Groups& groups = tables_[TableKey(table, linkColumn)];
  UpdateTableMsg header;
  header.set_tablename(table);
  header.set_keycolname(keyColName);
  header.set_keycoltype(keyColType);
  return ForEachParentList(parentIds, [&](const std::string& list) {
    const std::string sql = fmt::format("select * from {} where {} in ({})", SqlName(table), SqlName(linkColumn), list);
    return VisitInsertUpdateRows(
        db, header, sql, 0, false,
        [&](BaseSqlMsg statements, const std::vector<DbColumn>& columns, const std::vector<DbValue>& row) {
          BillRow read{ColumnText(columns, row, keyColName), ColumnText(columns, row, linkColumn), std::move(statements)};
          // Grouped by the link value found in the row and appended: reading a parent again under
          // the same table and link would store its rows twice.
          groups[GroupKey(read.link)].push_back(std::move(read));
          return true;
        });
  });
}

// Takes the tables and their key columns from children_, which must be filled before; with an
// empty children_ nothing is read and no error is given.
Result<void> BillRows::ReadChildren(DbSession& db, const std::string& linkColumn,
                                    const std::vector<std::string>& parentIds) {
  if (parentIds.empty()) return {};
  for (const SynBaseTable& child : children_) {
    if (!IsLinkedBy(child, linkColumn)) continue;
    auto read = Read(db, child.BaseTableName, child.KeyColName, child.KeyColType, child.FKColName, parentIds);
    if (!read) return read;
  }
  return {};
}

// The first two reads must come before the ReadChildren calls that use IdsOf, which collects the
// parents of the next level from the rows just stored. When there are none, ReadChildren returns
// without a query.
Result<void> BillRows::ReadUnderReceptions(DbSession& db, const std::vector<std::string>& receptionIds) {
  if (receptionIds.empty()) return {};
  if (auto read = Read(db, "T_CONSUME", "F_ID", "string", "F_RECEIVEID", receptionIds); !read) {
    return Fail(fmt::format("GetReceiveMsg：sqlConsume.GetByReceiveID出错：{}", read.error().message));
  }
  if (auto read = Read(db, "T_CONSUMEWORKER", "F_ID", "string", "F_RECEIVEID", receptionIds); !read) {
    return Fail(fmt::format("GetReceiveMsg：sqlConsumeWorker.GetByReceiveID出错：{}", read.error().message));
  }
  if (auto read = ReadChildren(db, "F_CONSUMEID", IdsOf("T_CONSUME", "F_RECEIVEID")); !read) return read;
  if (auto read = ReadChildren(db, "F_CONSUMEWORKERID", IdsOf("T_CONSUMEWORKER", "F_RECEIVEID")); !read) return read;
  return ReadChildren(db, "F_RECEIVEID", receptionIds);
}

Result<void> BillRows::ReadSums(DbSession& db, const std::vector<std::string>& billIds) {
  if (billIds.empty()) return {};
  return ForEachParentList(billIds, [&](const std::string& list) -> Result<void> {
    if (auto paid = ReadSum(db, "T_CHECKOUTPAYMENT", "F_Gathering", list, paid_); !paid) return paid;
    return ReadSum(db, "T_CREDIT", "F_CREDITMONEY", list, credited_);
  });
}

Result<BillRows> BillRows::ForBills(DbSession& db, const std::vector<SQLCheckOut>& bills) {
  BillRows rows;
  auto children = ReadChildTables(db);
  if (!children) return std::unexpected(children.error());
  rows.children_ = std::move(*children);
  std::vector<std::string> ids, withClient;
  for (const SQLCheckOut& bill : bills) {
    ids.push_back(bill.ID);
    // Sums are queried only for bills with a client; for the others both lookups return 0.
    if (!bill.ClientID.empty()) withClient.push_back(bill.ID);
  }
  // Key and link are both F_ID, so each bill's own row is found under its own id.
  if (auto read = rows.Read(db, "T_CHECKOUT", "F_ID", "string", "F_ID", ids); !read) return std::unexpected(read.error());
  if (auto read = rows.ReadSums(db, withClient); !read) return std::unexpected(read.error());
  if (auto read = rows.ReadChildren(db, "F_CHECKOUTID", ids); !read) return std::unexpected(read.error());
  if (auto read = rows.Read(db, "T_RECEIVE", "F_ID", "string", "F_CHECKOUTID", ids); !read) {
    return std::unexpected(read.error());
  }
  const std::vector<std::string> receptions = rows.IdsOf("T_RECEIVE", "F_CHECKOUTID");
  // The groups are keyed by bill; this adds an index by reception id, with the link kept as the
  // bill's id. The statements are copied, as RowsOf still serves the originals.
  for (const auto& [bill, group] : rows.tables_[TableKey("T_RECEIVE", "F_CHECKOUTID")]) {
    for (const BillRow& reception : group) {
      rows.receptions_[GroupKey(reception.id)] = Reception{reception.link, reception.statements};
    }
  }
  if (auto read = rows.ReadUnderReceptions(db, receptions); !read) return std::unexpected(read.error());
  return rows;
}

// Starts from receptions without their bills: neither T_CHECKOUT rows nor sums are read here, so
// the stored-value lookups return 0.
Result<BillRows> BillRows::ForReceptions(DbSession& db, const std::vector<std::string>& receptionIds) {
  BillRows rows;
  auto children = ReadChildTables(db);
  if (!children) return std::unexpected(children.error());
  rows.children_ = std::move(*children);
  if (auto read = rows.Read(db, "T_RECEIVE", "F_ID", "string", "F_ID", receptionIds); !read) {
    return std::unexpected(read.error());
  }
  const SQLReceive accessor = AccessorOn<SQLReceive>(db);
  for (const std::string& id : receptionIds) {
    const std::vector<BillRow>& row = rows.RowsOf("T_RECEIVE", "F_ID", id);
    // A reception that is not in the database is skipped without an error, and ReceptionOf then
    // returns null for it.
    if (row.empty()) continue;
    // The row was linked by F_ID, so its link is the reception's own id; the bill's id needs this
    // extra read for each reception.
    auto reception = accessor.GetByID(id);
    if (!reception) return std::unexpected(reception.error());
    rows.receptions_[GroupKey(id)] = Reception{reception->CheckOutID, row.front().statements};
  }
  if (auto read = rows.ReadUnderReceptions(db, receptionIds); !read) return std::unexpected(read.error());
  return rows;
}

// A table and link pair that was not read gives the same empty list as a parent without rows. The
// reference points into this object, so it must not outlive it.
const std::vector<BillRow>& BillRows::RowsOf(const std::string& table, const std::string& linkColumn,
                                             const std::string& parentId) const {
  static const std::vector<BillRow> none;
  auto groups = tables_.find(TableKey(table, linkColumn));
  if (groups == tables_.end()) return none;
  auto group = groups->second.find(GroupKey(parentId));
  return group == groups->second.end() ? none : group->second;
}

// Returns the ids of all groups as the rows spell them, not in the normalized form of the keys.
std::vector<std::string> BillRows::IdsOf(const std::string& table, const std::string& linkColumn) const {
  std::vector<std::string> ids;
  auto groups = tables_.find(TableKey(table, linkColumn));
  if (groups == tables_.end()) return ids;
  for (const auto& [parent, group] : groups->second) {
    for (const BillRow& row : group) ids.push_back(row.id);
  }
  return ids;
}

// Null when the reception was not found; otherwise the pointer is into this object, which keeps
// ownership.
const BillRows::Reception* BillRows::ReceptionOf(const std::string& receptionId) const {
  auto found = receptions_.find(GroupKey(receptionId));
  return found == receptions_.end() ? nullptr : &found->second;
}

// 0 can mean no matching payments, a bill without a client or a bill that was not read.
float BillRows::StoredValuePaid(const std::string& billId) const {
  auto found = paid_.find(GroupKey(billId));
  return found == paid_.end() ? 0.0f : found->second;
}

float BillRows::StoredValueCredited(const std::string& billId) const {
  auto found = credited_.find(GroupKey(billId));
  return found == credited_.end() ? 0.0f : found->second;
}

}  // namespace orvik
