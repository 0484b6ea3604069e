#pragma once
// EXEC of the few procedures clients and tests call:
//   sp_executesql N'statement', N'@P1 int, ...', @P1 = ...   parameterised statements in a batch
//   sp_datatype_info_100 type [, odbc_version]                ODBC's SQLGetTypeInfo
//   sys.sp_emu_set_change_tracking_version version             emulator-only: moves the database's
//                                                              change tracking version up (tests of
//                                                              versions above 2^31)
//   sys.sp_emu_cleanup_change_tracking 'table', version        emulator-only: forgets the table's
//                                                              change records up to the version and
//                                                              raises its minimum valid version
#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

#include "engine.h"
#include "sql_catalog.h"
#include "sql_token.h"

namespace emu {

class ProcedureHost {
 public:
  virtual ~ProcedureHost() = default;
  virtual sqlite3* Connection() = 0;
  virtual Catalog& TableCatalog() = 0;
  // Runs a nested batch; its results and error are appended to `result`.
  virtual void RunNested(std::string_view sql, const std::vector<Param>& params, BatchResult& result) = 0;
};

// `nameAt` is the procedure's name, after EXEC if the call has it.
bool IsProcedureWrite(const std::vector<Token>& tokens, size_t nameAt, size_t end);

// The call's syntax alone (a name, then arguments), before the batch runs.
std::optional<SqlError> CheckProcedureCall(const std::vector<Token>& tokens, size_t nameAt, size_t end,
                                           const std::vector<Param>& params);

// Runs a procedure call; results go to `result`. An error ends the batch.
std::optional<SqlError> RunProcedure(ProcedureHost& host, const std::vector<Token>& tokens, size_t nameAt, size_t end,
                                     const std::vector<Param>& params, BatchResult& result);

}  // namespace emu
