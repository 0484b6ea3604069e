#pragma once
// Start-up of the database handle: settings from config.json and System.ini, then the pool.
#include <filesystem>
#include <string>

#include "config/settings.h"
#include "core/result.h"
#include "store/database.h"

namespace orvik {

// The ODBC connection string for the configured driver. Every value is brace-quoted, so a
// password holding ";" or "}" stays one value; a value the driver could not take that way is
// an error rather than a string that sets other attributes. Encryption is off. A server given
// as host\instance on the default port is left to the driver's instance lookup.
Result<std::string> OdbcConnectionString(const DbSettings& db, const std::string& odbcDriver);

// Loads the settings, logs the connection (password masked) and opens `db` with the pool
// limits: at most 5 open, 1 idle, each connection retired after 300 seconds.
Result<void> InitDB(const std::filesystem::path& configFile, const std::filesystem::path& systemFile,
                    Settings& config = Config, Database& db = Db);

}  // namespace orvik
