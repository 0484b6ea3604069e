#pragma once
// Recording a stored client package in the shop table client_app_version, one row per kind,
// with the address the agent's own HTTP interface serves it under.
#include <functional>
#include <string>

#include "core/result.h"
#include "store/client_app_version.h"
#include "store/database.h"

namespace orvik {

// Called after every save attempt with the handle and the row as saved (or as it would be).
using FuncCall = std::function<void(Database& db, const ClientAppVersion& row)>;

// The row of the entry's kind takes the entry's version, date, checksum and note (a new row
// takes the whole entry); update_url becomes HTTPPort + "/" + `storedPath`. Alerts the notice
// chat on success, logs a failure. A failed lookup writes nothing and skips the callback.
Result<ClientAppVersion> Save(Database& db, const ClientAppVersion& entry, const std::string& storedPath,
                              const FuncCall& callback);

}  // namespace orvik
