#pragma once
// Remote client tasks: the tasks the central service queued for this shop are pulled from the
// maker's REST service, carried out one after the other, and each outcome reported back.
// The only kind carried out is "exec_sql": download and apply one SQL script.
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "jobs/client_task.h"
#include "store/database.h"

namespace orvik {

// Pulls and carries out the queued tasks, at most 100 in a run; a failed pull ends the run
// silently.
void ExecTask(Database& db, bool debug, const std::string& tenantCode, const std::string& shopID,
              const std::string& token);

// GET pull-tasks below "/api/v1/" of the REST base (the loopback one when `debug`).
Result<std::vector<ClientTask>> pullTask(bool debug, const std::string& tenantCode, const std::string& shopID,
                                         const std::string& token);

// Carries out one parsed task, alerts on script tasks, and starts its report.
void doTask(Database& db, bool debug, ClientTask task, const Task& content, const std::string& tenantCode,
            const std::string& shopID, const std::string& token);

// POSTs the task with its outcome to update-task; failures are logged.
void updateTask(bool debug, const ClientTask& task, const std::string& token);

}  // namespace orvik
