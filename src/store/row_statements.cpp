#include "store/row_statements.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "store/get_value.h"
#include "store/id_chunks.h"
#include "store/ignore_error_tables.h"
#include "store/sql_text.h"
#include "store/statement_rules.h"

namespace orvik {

namespace {

constexpr const char* kScriptError = "生成更新和新增脚本时出错: 表：{}  错误: {}";
// One IN list of a select stays well below what the server accepts in one statement.
constexpr size_t kKeysPerSelect = 1000;

// What the table's rules decided for one column: `leftOut` keeps it out of both statements,
// `nullOnEmpty` writes NULL where the value's literal is an empty text.
struct ColumnPlan {
  std::string name;  // as it stands in a statement
  bool leftOut = false;
  bool nullOnEmpty = false;
};

// How the columns of one result become statements, worked out once per select.
struct StatementPlan {
  std::vector<ColumnPlan> columns;
  // Position in the select's result, valid even when the key column is left out of the statements.
  size_t keyColumn = 0;
  std::string insertHead;  // "insert into T (a,b,c) values("
  std::string updateHead;  // "update T set "
  std::string keyCondition;  // " where K = "
  // The last row's statement lengths: rows of one table are alike, so the next row's buffers
  // are sized once.
  size_t updateLength = 0, insertLength = 0;
};

StatementPlan PlanStatements(const UpdateTableMsg& table, const std::vector<DbColumn>& columns) {
  StatementPlan plan;
  const std::string tableName = SqlName(table.tablename());
  std::optional<size_t> key;
  std::string names;
  for (size_t c = 0; c < columns.size(); ++c) {
    ColumnPlan column{SqlName(columns[c].name), IsLeftOutColumn(table.tablename(), columns[c].name),
                      IsNullOnEmptyColumn(table.tablename(), columns[c].name)};
    if (!key && columns[c].name == table.keycolname()) key = c;
    if (!column.leftOut) {
      if (!names.empty()) names += ',';
      names += column.name;
    }
    plan.columns.push_back(std::move(column));
  }
  // Without an exact match on the name, the first column serves as the key.
  plan.keyColumn = key.value_or(0);
  plan.insertHead = "insert into " + tableName + " (" + names + ") values(";
  plan.updateHead = "update " + tableName + " set ";
  plan.keyCondition = " where " + plan.columns[plan.keyColumn].name + " = ";
  return plan;
}

// Each literal is written once, into the update statement, and copied from there into the
// insert statement and the key.
BaseSqlMsg RowMessage(const UpdateTableMsg& table, StatementPlan& plan, const std::vector<DbValue>& row,
                      int64_t maxVersion, bool ignore) {
  BaseSqlMsg message;
  std::string& update = *message.mutable_updatesql();
  std::string& insert = *message.mutable_insertsql();
  std::string& key = *message.mutable_keyvalue();
  update.reserve(plan.updateLength);
  insert.reserve(plan.insertLength);
  update = plan.updateHead;
  insert = plan.insertHead;
  const size_t last = plan.columns.size() - 1;
  for (size_t c = 0; c < plan.columns.size(); ++c) {
    const ColumnPlan& column = plan.columns[c];
    // A left-out column appears in neither statement, but the update's condition still needs the
    // key's literal.
    if (column.leftOut) {
      if (c == plan.keyColumn) AppendValue(key, row[c]);
      continue;
    }
    // Comparing with the head's length tells whether a column has been written yet; testing c == 0
    // would fail when the first columns are left out.
    if (update.size() > plan.updateHead.size()) update += ',';
    update += column.name;
    update += '=';
    const size_t literalAt = update.size();
    AppendValue(update, row[c]);
    // The view points into `update`, so it must be used before `update` changes again; the NULL
    // branch rewrites that text and does not read the view afterwards.
    const std::string_view literal = std::string_view(update).substr(literalAt);
    if (c == plan.keyColumn) key = literal;
    const bool asNull = column.nullOnEmpty && literal == "''";
    // A last column written as NULL gets a space after its comma in the insert only: 5 and an
    // empty text give "values(5, NULL)" but "set a=5,b=NULL".
    if (insert.size() > plan.insertHead.size()) insert += (asNull && c == last) ? ", " : ",";
    if (asNull) {
      update.resize(literalAt);
      update += "NULL";
      insert += "NULL";
    } else {
      insert += literal;
    }
  }
  // For table T with key literal 1 in a and 'x' in b, the results are "update T set a=1,b='x'
  // where a = 1" and "insert into T (a,b) values(1,'x')".
  update += plan.keyCondition;
  update += key;
  insert += ')';
  if (ignore) {
    update += kIgnoreMarker;
    insert += kIgnoreMarker;
  }
  plan.updateLength = update.size();
  plan.insertLength = insert.size();
  message.set_tablename(table.tablename());
  message.set_keycolname(table.keycolname());
  message.set_keycoltype(table.keycoltype());
  message.set_maxverion(maxVersion);
  return message;
}

// `key` must already be a literal as KeyLiteral makes it, since it goes into both the statement
// and the key value as it stands.
BaseSqlMsg DeleteMessage(const UpdateTableMsg& table, const std::string& key, int64_t maxVersion, bool ignore) {
  BaseSqlMsg message;
  std::string statement =
      "delete from " + SqlName(table.tablename()) + " where " + SqlName(table.keycolname()) + " = " + key;
  if (ignore) statement += kIgnoreMarker;
  message.set_keyvalue(key);
  message.set_deletesql(std::move(statement));
  message.set_tablename(table.tablename());
  message.set_keycolname(table.keycolname());
  message.set_keycoltype(table.keycoltype());
  message.set_maxverion(maxVersion);
  return message;
}

// Gives nothing when there is no shop id or the table is not filtered by shop, so callers append
// the result unconditionally. The joiner is WHERE after a bare select and AND after an existing
// condition, as in " AND F_SHOPID = '7'".
std::string ShopCondition(const UpdateTableMsg& table, const std::string& shopId, const char* joiner) {
  if (shopId.empty() || !IsShopFilteredTable(table.tablename())) return {};
  return fmt::format(" {} F_SHOPID = '{}'", joiner, QuoteEscaped(shopId));
}

Error ScriptError(const UpdateTableMsg& table, const Error& error) {
  return Error(fmt::format(kScriptError, table.tablename(), error.message));
}

// The value a literal of GetValue stands for: a quoted one without its quotes, doubled inner
// quotes single again; any other as it stands.
std::string KeyFromLiteral(std::string_view literal) {
  if (literal.size() < 2 || literal.front() != '\'' || literal.back() != '\'') return std::string(literal);
  std::string value;
  for (size_t i = 1; i + 1 < literal.size(); ++i) {
    value += literal[i];
    if (literal[i] == '\'' && literal[i + 1] == '\'') ++i;
  }
  return value;
}

}  // namespace

std::string KeyLiteral(const std::string& key, bool quoted) {
  return quoted ? "'" + QuoteEscaped(key) + "'" : key;
}

BaseSqlMsg CreateDeleteSQL(const UpdateTableMsg& table, const std::string& key, int64_t maxVersion) {
  return DeleteMessage(table, key, maxVersion, IsIgnoreErrorTable(table.tablename()));
}

Result<std::set<std::string>> PresentKeyLiterals(DbSession& db, const UpdateTableMsg& table,
                                                 const std::vector<std::string>& keys) {
  // The keys go as parameters, unquoted: the literals come from a file, not from this database.
  std::vector<std::string> values;
  values.reserve(keys.size());
  for (const std::string& key : keys) values.push_back(KeyFromLiteral(key));
  const std::string column = SqlName(table.keycolname());
  const std::string sql = "select " + column + " from " + SqlName(table.tablename()) + " where " + column + " in (?)";
  std::set<std::string> present;
  for (auto& chunk : IdChunks<std::string>(values)) {
    auto read = db.Query(sql, {std::move(chunk)}, [&](const std::vector<DbColumn>&, const std::vector<DbValue>& row) {
      present.insert(GetValue(row[0]));
      return true;
    });
    if (!read) return std::unexpected(read.error());
  }
  return present;
}

Result<void> VisitInsertUpdateSQL(DbSession& db, const UpdateTableMsg& table, const std::string& selectSQL,
                                  int64_t maxVersion, bool ignore, const BaseSqlMsgVisitor& visit) {
  return VisitInsertUpdateRows(db, table, selectSQL, maxVersion, ignore,
                               [&](BaseSqlMsg message, const std::vector<DbColumn>&, const std::vector<DbValue>&) {
                                 return visit(std::move(message));
                               });
}

Result<void> VisitInsertUpdateRows(DbSession& db, const UpdateTableMsg& table, const std::string& selectSQL,
                                   int64_t maxVersion, bool ignore, const RowMessageVisitor& visit) {
  std::optional<StatementPlan> plan;
  bool anyRow = false;
  auto read = db.Query(selectSQL, {}, [&](const std::vector<DbColumn>& columns, const std::vector<DbValue>& row) {
    if (!plan) plan = PlanStatements(table, columns);
    anyRow = true;
    return visit(RowMessage(table, *plan, row, maxVersion, ignore), columns, row);
  });
  if (!read) {
    // Rows already turned into messages mean the select ran and the reading broke off.
    if (!anyRow) return std::unexpected(read.error());
    return Fail("生成新增和修改语句出错" + read.error().message);
  }
  return {};
}

Result<std::vector<BaseSqlMsg>> CreateInsertUpdateSQLList(DbSession& db, const UpdateTableMsg& table,
                                                          const std::string& selectSQL, int64_t maxVersion,
                                                          bool ignore) {
  std::vector<BaseSqlMsg> messages;
  auto read = VisitInsertUpdateSQL(db, table, selectSQL, maxVersion, ignore, [&](BaseSqlMsg message) {
    messages.push_back(std::move(message));
    return true;
  });
  if (!read) return std::unexpected(read.error());
  return messages;
}

Result<void> VisitDelInsUpdSQL(DbSession& db, const UpdateTableMsg& table, const std::string& shopId,
                               const BaseSqlMsgVisitor& visit) {
  const int64_t maxVersion = GetTableChangesMaxVersion(db, table.tablename(), table.curverion()).value_or(0);
  const bool ignore = IsIgnoreErrorTable(table.tablename());
  const std::string tableName = SqlName(table.tablename());

  if (table.curverion() == -1) {
    auto all = VisitInsertUpdateSQL(db, table, "select * from " + tableName + ShopCondition(table, shopId, "WHERE"),
                                    maxVersion, ignore, visit);
    if (!all) return Fail(ScriptError(table, all.error()));
    return {};
  }

  auto changes = GetChanges(db, table);
  if (!changes) {
    return Fail("检测是否需要更新基础信息到服务端，根据当前变更号，取出变更记录:" + changes.error().message);
  }
  const bool quoted = table.keycoltype() == "string";
  std::vector<std::string> keys;
  for (const auto& change : *changes) {
    std::string key = KeyLiteral(change.AutoId, quoted);
    if (change.SYS_CHANGE_OPERATION == "D") {
      if (!visit(DeleteMessage(table, key, maxVersion, ignore))) return {};
    } else {
      keys.push_back(std::move(key));
    }
  }
  for (size_t first = 0; first < keys.size(); first += kKeysPerSelect) {
    const size_t end = std::min(keys.size(), first + kKeysPerSelect);
    std::string list;
    for (size_t k = first; k < end; ++k) {
      if (k != first) list += ',';
      list += keys[k];
    }
    bool goOn = true;
    auto rows = VisitInsertUpdateSQL(db, table,
                                     "select * from " + tableName + " where " + SqlName(table.keycolname()) + " in (" +
                                         list + ")" + ShopCondition(table, shopId, "AND"),
                                     maxVersion, ignore, [&](BaseSqlMsg message) { return goOn = visit(std::move(message)); });
    if (!rows) return Fail(ScriptError(table, rows.error()));
    if (!goOn) return {};
  }
  return {};
}

Result<std::vector<BaseSqlMsg>> CreateDelInsUpdSQLList(DbSession& db, const UpdateTableMsg& table,
                                                       const std::string& shopId) {
  std::vector<BaseSqlMsg> messages;
  auto read = VisitDelInsUpdSQL(db, table, shopId, [&](BaseSqlMsg message) {
    messages.push_back(std::move(message));
    return true;
  });
  if (!read) return std::unexpected(read.error());
  return messages;
}

// `filter` goes into the statement as SQL text. The view given to `visit` points into a temporary
// that ends with the call, so a visitor that keeps the key must copy it, as FindAllFieldValues
// does.
Result<void> VisitAllFieldValues(DbSession& db, const std::string& keyColName, const std::string& keyColType,
                                 const std::string& tableName, const std::string& filter,
                                 const std::function<void(std::string_view)>& visit) {
  std::string sql = "select " + SqlName(keyColName) + " from " + SqlName(tableName);
  if (!filter.empty()) sql += " where " + filter;
  const bool quoted = keyColType != "int";
  return db.Query(sql, {}, [&](const std::vector<DbColumn>&, const std::vector<DbValue>& row) {
    visit(KeyLiteral(row[0].AsText(), quoted));
    return true;
  });
}

Result<std::vector<std::string>> FindAllFieldValues(DbSession& db, const std::string& keyColName,
                                                    const std::string& keyColType, const std::string& tableName,
                                                    const std::string& filter) {
  std::vector<std::string> keys;
  auto read = VisitAllFieldValues(db, keyColName, keyColType, tableName, filter,
                                  [&](std::string_view key) { keys.emplace_back(key); });
  if (!read) return std::unexpected(read.error());
  return keys;
}

}  // namespace orvik
