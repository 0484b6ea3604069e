#pragma once
// "/status": how the agent is doing, for the people who look after it. HTML for a person;
// JSON with "?format=json" for tools. Never shows a secret.
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "store/database.h"

namespace orvik {

// Notes the start time and records every error entry as the last error of the job that
// logged it. Called once at start-up, before the jobs start.
void StartStatusRecording();

// Version and uptime, the shop, the settings in force, the database and the central channel,
// the catalogue tables with their versions and last transfers, the upload backlogs, the last
// package check and agent offer, and the last error of each job.
nlohmann::ordered_json StatusReport(DbSession& db);

void ShowStatus(const httplib::Request& req, httplib::Response& res);

}  // namespace orvik
