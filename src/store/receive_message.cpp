#include "store/receive_message.h"

#include <fmt/format.h>

#include <optional>

#include "store/bill_statements.h"
#include "store/consume.h"
#include "store/consume_worker.h"
#include "store/sql_text.h"

namespace orvik {

namespace {

// Appends the table message over the rows; when there are none, the delete form if one is
// given, else nothing.
void AppendTable(ReceiveMsg& message, TableSQLMsg table, const std::vector<BillRow>& rows,
                 const std::optional<std::string>& deleteWhenNone) {
  if (!rows.empty()) {
    for (const BillRow& row : rows) *table.add_baseitems() = row.statements;
  } else if (deleteWhenNone) {
    AddDeleteItem(table, *deleteWhenNone);
  } else {
    return;
  }
  *message.add_tableitems() = std::move(table);
}

// Every child table linked by `linkColumn`, for one parent: its rows, or the delete form.
void AppendChildTables(const BillRows& rows, ReceiveMsg& message, const std::string& linkColumn,
                       const std::string& parentId) {
  for (const SynBaseTable& child : rows.ChildTables()) {
    if (!IsLinkedBy(child, linkColumn)) continue;
    AppendTable(message, TableHeader(child, linkColumn, parentId),
                rows.RowsOf(child.BaseTableName, child.FKColName, parentId),
                fmt::format("Delete From {} where {} = '{}'", SqlName(child.BaseTableName), linkColumn,
                            QuoteEscaped(parentId)));
  }
}

// Steps for one kind of direct child (consumptions, worker assignments): the rows under the
// reception, the delete form when there is none at all, then the child tables of each one.
void AppendDirectChildren(const BillRows& rows, ReceiveMsg& message, const std::string& receiveID,
                          const char* table, const char* deleteFormat, const char* grandchildLink) {
  const std::vector<BillRow>& direct = rows.RowsOf(table, "F_RECEIVEID", receiveID);
  TableSQLMsg header = TableHeader(table, "F_ID", "string", "F_RECEIVEID", receiveID);
  if (direct.empty()) {
    AddDeleteItem(header, fmt::format(fmt::runtime(deleteFormat), QuoteEscaped(receiveID)));
    *message.add_tableitems() = std::move(header);
    return;
  }
  AppendTable(message, std::move(header), direct, std::nullopt);
  for (const BillRow& row : direct) AppendChildTables(rows, message, grandchildLink, row.id);
}

}  // namespace

void BuildReceiveMsg(const BillRows& rows, const std::string& receiveID, ReceiveMsg& message) {
  message.Clear();
  const BillRows::Reception* reception = rows.ReceptionOf(receiveID);
  if (!reception) return;
  message.set_id(receiveID);
  message.set_checkoutid(reception->checkOutId);
  *message.mutable_sqlmsg() = reception->statements;
  AppendDirectChildren(rows, message, receiveID, SQLConsume::TableName(), "Delete From T_Consume where F_RECEIVEID = '{}'",
                       "F_CONSUMEID");
  AppendDirectChildren(rows, message, receiveID, SQLConsumeWorker::TableName(),
                       "Delete From T_CONSUMEWORKER where F_RECEIVEID = '{}'", "F_CONSUMEWORKERID");
  AppendChildTables(rows, message, "F_RECEIVEID", receiveID);
}

Result<void> GetReceiveMsg(DbSession& db, const std::string& receiveID, ReceiveMsg& message) {
  message.Clear();
  auto rows = BillRows::ForReceptions(db, {receiveID});
  if (!rows) return std::unexpected(rows.error());
  BuildReceiveMsg(*rows, receiveID, message);
  return {};
}

}  // namespace orvik
