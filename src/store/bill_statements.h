#pragma once
// What bill and reception messages share: rows of a table turned into statements, and the
// child tables the catalogue links to a parent.
#include <string>
#include <vector>

#include "core/result.h"
#include "store/database.h"
#include "store/row_statements.h"
#include "store/syn_base_table.h"
#include "syn_base_table/syn_base_table.pb.h"

namespace orvik {

using TableSQLMsg = syn::base::table::TableSQLMsg;

// The rows `selectSQL` picks, as insert and update statements of the table.
Result<std::vector<BaseSqlMsg>> GenerateFor(DbSession& db, const std::string& selectSQL, const std::string& tableName,
                                            const std::string& keyColName, const std::string& keyColType);

// The child tables (catalogue mode 4), highest priority first.
Result<std::vector<SynBaseTable>> ReadChildTables(DbSession& db);

// Whether the child table hangs on the parent whose link column is `linkColumn` (upper case);
// the catalogue may spell the column in any case.
bool IsLinkedBy(const SynBaseTable& child, const std::string& linkColumn);

// "select * from <table> where <link column> = '<parent id>'", the link column as spelled.
std::string ChildRowsSelect(const SynBaseTable& child, const std::string& parentId);

// A table message without items, naming the table, its key and the parent it hangs on.
TableSQLMsg TableHeader(const std::string& tableName, const std::string& keyColName, const std::string& keyColType,
                        const std::string& fkColName = {}, const std::string& fkColValue = {});
TableSQLMsg TableHeader(const SynBaseTable& child, const std::string& fkColName = {},
                        const std::string& fkColValue = {});

void AddRows(TableSQLMsg& table, std::vector<BaseSqlMsg> rows);

// The delete form's single item: only the table name and the delete statement set. It tells
// the server that the parent has no such rows any more.
void AddDeleteItem(TableSQLMsg& table, std::string deleteSql);

}  // namespace orvik
