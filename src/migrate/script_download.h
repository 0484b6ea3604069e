#pragma once
// Migration scripts from the maker's REST service: the range between two versions, the script
// folder with its backup, the file downloads and the pending ("BEF") ledger row.
#include <string>

#include "core/result.h"
#include "download_sql.h"
#include "store/database.h"
#include "store/gorp_version.h"

namespace orvik {

inline constexpr const char* kScriptFolder = "./db-migrate/sqls";
inline constexpr const char* kBackupFolder = "./db-migrate/back";

// GET /api/sql/download?start=..&end=.. below the REST base (the loopback one when `debug`).
// The reply as it came; an error when none could be had or read.
Result<DownloadSQLResponse> downloadSQLVers(const std::string& start, const std::string& end, bool debug);

// Moves the script folder to the backup folder and makes it again, empty.
Result<void> backFile(const std::string& scriptFolder, const std::string& backupFolder);

// One file into "." + `folder` ("/db-migrate/sqls"); logged, true when saved.
bool httpDownLoad(const std::string& folder, const std::string& url);

// Downloads the range into the script folder and records it as the BEF row; on any failure
// the previous script set is put back. Takes the migration lock.
void downSQLFile(DbSession& db, const DownloadSQL& range);

// A ledger row of `type` for the end of `range`, in the normal state, stamped now.
GorpVersion LedgerRowFor(const DownloadSQL& range, const char* type);

// Saves the range as the BEF row.
Result<void> SaveDate(DbSession& db, const DownloadSQL& range);

// Replaces the script set by the one script of a remote task; false (set put back) on failure.
bool downSQLByUrl(const std::string& url);

}  // namespace orvik
