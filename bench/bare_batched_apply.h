#pragma once
// The baseline of the apply benchmarks: a bare client of the same emulator, on one ODBC connection
// and none of the agent's procedures. For each 1,000 rows it asks once which keys are present and
// sends their statements (update for a present row, insert otherwise) as one batch in one
// transaction.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "store/odbc_connection.h"
#include "store/row_statements.h"

namespace orvik::bench {

inline std::string_view Unquoted(std::string_view key) {
  if (key.size() >= 2 && key.front() == '\'' && key.back() == '\'') return key.substr(1, key.size() - 2);
  return key;
}

// T_BENCH rows keyed by F_ID as the server sends them; false when a statement fails.
inline bool BareBatchedApply(OdbcConnection& connection, const std::vector<BaseSqlMsg>& messages) {
  constexpr size_t kRowsPerBatch = 1000;
  for (size_t first = 0; first < messages.size(); first += kRowsPerBatch) {
    const size_t end = std::min(messages.size(), first + kRowsPerBatch);
    std::string keys;
    for (size_t m = first; m < end; ++m) {
      if (m != first) keys += ',';
      keys += "'" + std::string(Unquoted(messages[m].keyvalue())) + "'";
    }
    std::set<std::string, std::less<>> present;
    auto read = connection.Query("select F_ID from T_BENCH where F_ID in (" + keys + ")", {},
                                 [&](const std::vector<DbColumn>&, const std::vector<DbValue>& row) {
                                   present.insert(row[0].AsText());
                                   return true;
                                 });
    if (!read) return false;
    std::string batch = "BEGIN TRAN\n";
    for (size_t m = first; m < end; ++m) {
      const bool update = present.contains(Unquoted(messages[m].keyvalue()));
      batch += update ? messages[m].updatesql() : messages[m].insertsql();
      batch += '\n';
    }
    batch += "COMMIT TRAN";
    if (!connection.Exec(batch, {})) return false;
  }
  return true;
}

}  // namespace orvik::bench
