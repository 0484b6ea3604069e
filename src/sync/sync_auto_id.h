#pragma once
// The shop's automatic-number counters exchanged with the central server whenever they changed
// since the last exchange: all are sent, and the values the server answers are written back.
#include <string>
#include <vector>

#include "core/run_token.h"
#include "rpc/auto_id_client.h"
#include "store/auto_id.h"
#include "store/database.h"

namespace orvik {

struct AutoIdCheck {
  std::vector<SQLAutoID> current;  // the shop's counters as read now; empty when "same"
  bool same = true;
};

// Compares the count, and the values of the ids present on both sides. A failed read counts as
// "same", so that nothing is exchanged this time.
AutoIdCheck CheckAutoIds(const std::vector<SQLAutoID>& remembered, DbSession& db, const std::string& shopID);

inline constexpr const char* kAutoIdRunSuperseded = "同步autoId已被新一轮任务取代，本轮不写回服务器返回值";

// Returns the list to remember from now on: the table as read after a successful exchange,
// otherwise the remembered list unchanged. Logs its own failures. The answer is written back
// only while `run` is its job's current run, and lowers no counter the till moved meanwhile
// (see SaveList).
std::vector<SQLAutoID> SyncAutoID(const std::vector<SQLAutoID>& remembered, DbSession& db, const std::string& shopID,
                                  AutoIdClient& client, const RunToken& run = {});

}  // namespace orvik
