#pragma once
// `orvik -check`: the start-up checks without starting, for the people who install the agent.
// Nothing is written to the database and no job starts.
#include <ostream>

namespace orvik {

// Checks config.json, System.ini and the login, the database, the shop identity, the central
// server's TLS and greeting and the HTTP port, in that order, in the working folder. Writes
// one line per check to `out`, each failure with what to fix, then a closing line. Returns
// the exit status: 0 when every check passed, 1 otherwise. Needs the logger started.
int RunSelfCheck(std::ostream& out);

}  // namespace orvik
