#pragma once
// Scripts for the command line: a JSON file naming replies per method.
//
//   { "/updatelog.UpdateLogService/Hello": {"message": "Shop", "delayMs": 100},
//     "/syn.base.table.SynBaseTableService/SyncToServer": [{"message": "OK"}, {"hang": true}] }
//
// An object answers every call; a list answers the next calls in turn. Reply fields: code,
// message, deleteIDs, tables, execSql, counters (AutoIdMsg objects), rows (BaseSqlMsg objects),
// delayMs, hang, hangAfterRows, answerAfter (a client stream: answer once this many messages
// came, and close without reading the rest), fail {"code": gRPC status number, "message": text},
// storeFirst (the reference server handles the call first, then the reply answers instead).
#include <string>

#include "central_script.h"
#include "core/result.h"

namespace orvik::central {

Result<void> LoadScriptFile(const std::string& path, CentralScript& script);

}  // namespace orvik::central
