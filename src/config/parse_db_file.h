#pragma once
// The database location of System.ini's File value: host[,port][\instance]:database[:...].
#include <string>
#include <string_view>

#include "core/result.h"

namespace orvik {

struct DbLocation {
  std::string DbName;
  std::string Server;  // host, or host\instance
  int Port = 1433;
};

// Fails when the value names no database (no ":" or nothing after it).
Result<DbLocation> parseDbFile(std::string_view fileValue);

}  // namespace orvik
