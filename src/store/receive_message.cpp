/*
 * Builds the message for one reception as a walk down a tree: the reception row, then consumptions
 * and worker assignments with their own child tables, then the child tables linked straight to the
 * reception. The steps append to the same message, either rows as statements or one delete
 * statement for the whole link, so the order of the calls is the order of the items. The first
 * failing step ends the walk.
 */
#include "store/accessor_on.h"
#include "store/receive_message.h"

#include <fmt/format.h>

#include <optional>

#include "store/bill_statements.h"
#include "store/consume.h"
#include "store/consume_worker.h"
#include "store/receive.h"
#include "store/sql_text.h"

namespace orvik {

namespace {

// Appends the table message over the rows `select` finds; when it finds none, the delete
// form if one is given, else nothing.
Result<void> AppendTable(DbSession& db, ReceiveMsg& message, TableSQLMsg table, const std::string& select,
                         const std::optional<std::string>& deleteWhenNone) {
  auto rows = GenerateFor(db, select, table.tablename(), table.keycolname(), table.keycoltype());
  if (!rows) return std::unexpected(rows.error());
  if (!rows->empty()) {
    AddRows(table, std::move(*rows));
  } else if (deleteWhenNone) {
    AddDeleteItem(table, *deleteWhenNone);
  } else {
    // The table header is dropped here, so the message gets no item that has neither rows nor a
    // delete.
    return {};
  }
  *message.add_tableitems() = std::move(table);
  return {};
}

// Every child table linked by `linkColumn`, for one parent: its rows, or the delete form.
Result<void> AppendChildTables(DbSession& db, ReceiveMsg& message, const std::vector<SynBaseTable>& children,
                               const std::string& linkColumn, const std::string& parentId) {
  for (const SynBaseTable& child : children) {
    // The same list serves receptions, consumptions and worker assignments; the link column picks
    // the tables that belong to this kind of parent.
    if (!IsLinkedBy(child, linkColumn)) continue;
    auto done = AppendTable(db, message, TableHeader(child, linkColumn, parentId), ChildRowsSelect(child, parentId),
                            fmt::format("Delete From {} where {} = '{}'", SqlName(child.BaseTableName), linkColumn,
                                        QuoteEscaped(parentId)));
    if (!done) return done;
  }
  return {};
}

// Steps for one kind of direct child (consumptions, worker assignments): the rows under the
// reception, the delete form when there is none at all, then the child tables of each one.
template <class Record>
Result<void> AppendDirectChildren(DbSession& db, ReceiveMsg& message, const std::vector<SynBaseTable>& children,
                                  const std::string& receiveID, const char* readFailed, const char* deleteFormat,
                                  const char* grandchildLink) {
  auto direct = AccessorOn<Record>(db).GetByReceiveID(receiveID);
  // The format arrives as a parameter, not as a constant, so fmt needs runtime() to accept it.
  if (!direct) return Fail(fmt::format(fmt::runtime(readFailed), direct.error().message));
  const std::string escapedID = QuoteEscaped(receiveID);
  TableSQLMsg table = TableHeader(Record::TableName(), "F_ID", "string", "F_RECEIVEID", receiveID);
  // Without rows there are no ids to descend from, so the child tables of this kind are not
  // visited and get no delete form.
  if (direct->empty()) {
    AddDeleteItem(table, fmt::format(fmt::runtime(deleteFormat), escapedID));
    *message.add_tableitems() = std::move(table);
    return {};
  }
  // The rows are read a second time, now as statements; the records above supply only the ids for
  // the descent. No delete form is passed, since rows were just found.
  auto done = AppendTable(db, message, std::move(table),
                          fmt::format("select * from {} where F_RECEIVEID = '{}'", Record::TableName(), escapedID),
                          std::nullopt);
  if (!done) return done;
  for (const Record& row : *direct) {
    if (auto grand = AppendChildTables(db, message, children, grandchildLink, row.ID); !grand) return grand;
  }
  return {};
}

}  // namespace

Result<void> GetReceiveMsg(DbSession& db, const std::string& receiveID, ReceiveMsg& message) {
  // Clearing first keeps a reused message from carrying over items of a previous reception.
  message.Clear();
  auto children = ReadChildTables(db);
  if (!children) return std::unexpected(children.error());

  auto receptionRow = GenerateFor(
      db, fmt::format("select * from T_RECEIVE  where F_ID = '{}'", QuoteEscaped(receiveID)), "T_RECEIVE", "F_ID",
      "string");
  if (!receptionRow) return std::unexpected(receptionRow.error());
  if (receptionRow->empty()) return {};

  // The typed record supplies CheckOutID as a plain value for the message. A reception deleted
  // between the two reads ends here with an error instead of an empty message.
  auto reception = AccessorOn<SQLReceive>(db).GetByID(receiveID);
  if (!reception) return std::unexpected(reception.error());
  message.set_id(receiveID);
  message.set_checkoutid(reception->CheckOutID);
  *message.mutable_sqlmsg() = std::move(receptionRow->front());

  if (auto done = AppendDirectChildren<SQLConsume>(db, message, *children, receiveID,
                                                   "GetReceiveMsg：sqlConsume.GetByReceiveID出错：{}",
                                                   "Delete From T_Consume where F_RECEIVEID = '{}'", "F_CONSUMEID");
      !done) {
    return done;
  }
  if (auto done = AppendDirectChildren<SQLConsumeWorker>(
          db, message, *children, receiveID, "GetReceiveMsg：sqlConsumeWorker.GetByReceiveID出错：{}",
          "Delete From T_CONSUMEWORKER where F_RECEIVEID = '{}'", "F_CONSUMEWORKERID");
      !done) {
    return done;
  }
  return AppendChildTables(db, message, *children, "F_RECEIVEID", receiveID);
}

}  // namespace orvik
