#pragma once
// Rows as statements: each row of a local table becomes a ready-to-run insert and update
// statement (or a delete statement for a removed row), as they travel to and from the server.
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "store/change_tracking.h"
#include "store/database.h"
#include "syn_base_table/syn_base_table.pb.h"

namespace orvik {

using BaseSqlMsg = syn::base::table::BaseSqlMsg;

// Takes each message as it is made; false stops the making.
using BaseSqlMsgVisitor = std::function<bool(BaseSqlMsg)>;
// The same, with the row the message was made from.
using RowMessageVisitor =
    std::function<bool(BaseSqlMsg, const std::vector<DbColumn>& columns, const std::vector<DbValue>& row)>;

// Runs `selectSQL` (a select of whole rows of the message's table) and turns every row into a
// message with an insert and an update statement; `ignore` appends the " --ignore" marker.
// The message's curVerion is not read.
Result<std::vector<BaseSqlMsg>> CreateInsertUpdateSQLList(DbSession& db, const UpdateTableMsg& table,
                                                          const std::string& selectSQL, int64_t maxVersion,
                                                          bool ignore);

// The same, each message handed to `visit` as its row is read, so that a table is never held whole.
Result<void> VisitInsertUpdateSQL(DbSession& db, const UpdateTableMsg& table, const std::string& selectSQL,
                                  int64_t maxVersion, bool ignore, const BaseSqlMsgVisitor& visit);
Result<void> VisitInsertUpdateRows(DbSession& db, const UpdateTableMsg& table, const std::string& selectSQL,
                                   int64_t maxVersion, bool ignore, const RowMessageVisitor& visit);

// The whole table for version -1, otherwise its changes since the message's version: delete
// messages first, then the present state of the inserted and updated rows. A shop id restricts
// the shop-filtered tables to that shop's rows.
Result<std::vector<BaseSqlMsg>> CreateDelInsUpdSQLList(DbSession& db, const UpdateTableMsg& table,
                                                       const std::string& shopId);
// The same, each message handed to `visit` as it is made. A failure after some messages means
// the list is incomplete.
Result<void> VisitDelInsUpdSQL(DbSession& db, const UpdateTableMsg& table, const std::string& shopId,
                               const BaseSqlMsgVisitor& visit);

// The key literal of every row of the table: bare for key type "int", otherwise quoted.
Result<void> VisitAllFieldValues(DbSession& db, const std::string& keyColName, const std::string& keyColType,
                                 const std::string& tableName, const std::string& filter,
                                 const std::function<void(std::string_view)>& visit);
// The same as a list, in the order the database returns the rows.
Result<std::vector<std::string>> FindAllFieldValues(DbSession& db, const std::string& keyColName,
                                                    const std::string& keyColType, const std::string& tableName,
                                                    const std::string& filter);

// A key as it stands in a statement: quoted, inner quotes doubled, when `quoted`; bare otherwise.
std::string KeyLiteral(const std::string& key, bool quoted);

// The delete message of the row with the key literal, as a tracked deletion is sent.
BaseSqlMsg CreateDeleteSQL(const UpdateTableMsg& table, const std::string& key, int64_t maxVersion);

// Those of the key literals (in the forms the row messages carry) whose rows the table holds.
Result<std::set<std::string>> PresentKeyLiterals(DbSession& db, const UpdateTableMsg& table,
                                                 const std::vector<std::string>& keys);

}  // namespace orvik
