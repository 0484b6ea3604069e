#pragma once
// The periodic client package check: the tenant's package list, an offered agent version
// handed to the self-update, and every package the shop does not hold queued for download.
#include <string>

#include "store/database.h"

namespace orvik {

// Outside debug mode a replaced agent executable ends the run before any package download.
void DownUpdateFiles(Database& db, bool isDebug, const std::string& tenantCode, const std::string& token);

}  // namespace orvik
