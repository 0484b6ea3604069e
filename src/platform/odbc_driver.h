#pragma once
// The ODBC driver the agent uses when config.json names none.
#include <string>

namespace orvik {

// FreeTDS where the agent is built for tests and the emulator; on Windows Microsoft's
// "ODBC Driver 17 for SQL Server" when it is installed, else the "SQL Server" driver that every
// Windows has.
std::string DefaultOdbcDriver();

}  // namespace orvik
