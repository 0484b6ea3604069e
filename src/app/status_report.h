#pragma once
// How the agent is doing, as one JSON object for the /status page and for tools. Built from
// what the jobs recorded; it never opens a database connection, so it answers at once whatever
// the database does. Never holds a secret.
#include <nlohmann/json.hpp>

#include "util/status_board.h"

namespace orvik {

// Notes the start time and records every error entry as the last error of the job that
// logged it. Called once at start-up, before the jobs start.
void StartStatusRecording();

// Version and uptime, the shop, the settings in force, the database and the central channel,
// the catalogue tables with their versions and last transfers, the upload backlogs, the schema
// version, the packages, free disk space, each job's last run, success and error, the last 24
// hours, and the verdict with its reasons.
nlohmann::ordered_json StatusReport(StatusClock::time_point now = StatusClock::now());

}  // namespace orvik
