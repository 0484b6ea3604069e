#include "store/row_presence.h"

#include <algorithm>
#include <optional>

#include "store/row_statements.h"
#include "store/sql_text.h"

namespace orvik {

namespace {

// Arms of one UNION ALL: well within what the server and the emulator's engine accept.
constexpr size_t kKeysPerQuery = 250;

}  // namespace

Result<RowPresence> FindPresentRows(DbSession& db, const std::string& tableName, const std::string& keyColType,
                                    std::span<const KeyCondition> keys) {
  RowPresence presence;
  presence.present.assign(keys.size(), false);
  const std::string from = " FROM " + SqlName(tableName) + " WHERE ";
  const bool quoted = keyColType != "int";
  for (size_t first = 0; first < keys.size(); first += kKeysPerQuery) {
    const size_t end = std::min(keys.size(), first + kKeysPerQuery);
    // Each arm carries its key's place, so every row says which key it matched.
    std::string sql;
    for (size_t k = first; k < end; ++k) {
      if (k != first) sql += " UNION ALL ";
      const std::string column = SqlName(keys[k].keyColName);
      sql += "SELECT " + std::to_string(k) + "," + column + from + column + " = " + keys[k].key;
    }
    std::optional<Error> unreadable;
    auto read = db.Query(sql, {}, [&](const std::vector<DbColumn>&, const std::vector<DbValue>& row) {
      auto place = row[0].AsInt64();
      if (!place || *place < 0 || static_cast<size_t>(*place) >= keys.size()) {
        unreadable = place ? Error("unexpected key place") : place.error();
        return true;  // read on to the end of the result; the error stands
      }
      presence.present[static_cast<size_t>(*place)] = true;
      presence.matchedKeys.push_back(KeyLiteral(row[1].AsText(), quoted));
      return true;
    });
    if (!read) return std::unexpected(read.error());
    if (unreadable) return std::unexpected(*unreadable);
  }
  return presence;
}

}  // namespace orvik
