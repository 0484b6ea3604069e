#include "store/row_presence.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "store/row_statements.h"
#include "store/sql_text.h"

namespace orvik {

namespace {

// Arms of one UNION ALL: well within what the server and the emulator's engine accept.
constexpr size_t kKeysPerQuery = 250;
// Keys of one IN list.
constexpr size_t kKeysPerList = 1000;

// The quick way, one IN list per query: it decides when every stored key the database matched is
// one of the keys letter for letter. A key that matched in another form (case, blanks, +5 for 5)
// leaves the decision to the arms below.
std::optional<RowPresence> FindByList(DbSession& db, const std::string& tableName, const std::string& keyColType,
                                      std::span<const KeyCondition> keys) {
  const bool isInt = keyColType == "int";
  std::unordered_map<std::string_view, size_t> places;
  places.reserve(keys.size());
  for (size_t k = 0; k < keys.size(); ++k) {
    if (keys[k].keyColName != keys.front().keyColName) return std::nullopt;
    places.emplace(keys[k].key, k);
  }
  RowPresence presence;
  presence.present.assign(keys.size(), false);
  const std::string column = SqlName(keys.front().keyColName);
  const std::string head = "SELECT " + column + " FROM " + SqlName(tableName) + " WHERE " + column + " IN (";
  bool decided = true;
  for (size_t first = 0; first < keys.size() && decided; first += kKeysPerList) {
    std::string sql = head;
    for (size_t k = first; k < std::min(keys.size(), first + kKeysPerList); ++k) {
      if (k != first) sql += ',';
      sql += keys[k].key;
    }
    sql += ')';
    auto read = db.Query(sql, {}, [&](const std::vector<DbColumn>&, const std::vector<DbValue>& row) {
      std::string stored = KeyLiteral(row[0].AsText(), !isInt);
      auto place = places.find(stored);
      if (place == places.end()) {
        decided = false;
      } else {
        presence.present[place->second] = true;
      }
      presence.matchedKeys.push_back(std::move(stored));
      return true;
    });
    if (!read) return std::nullopt;
  }
  if (!decided) return std::nullopt;
  return presence;
}

}  // namespace

Result<RowPresence> FindPresentRows(DbSession& db, const std::string& tableName, const std::string& keyColType,
                                    std::span<const KeyCondition> keys) {
  if (auto quick = FindByList(db, tableName, keyColType, keys)) return std::move(*quick);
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
